// What the shared library exports. The public headers open namespace qlx with QLX_EXPORT, so
// all they declare is the library's interface; everything declared elsewhere (the private
// headers beside the sources, the sources themselves) stays inside the library.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QLX_EXPORT [[gnu::visibility("default")]]
#else
#define QLX_EXPORT
#endif
