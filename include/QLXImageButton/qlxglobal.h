// What the shared library exports. The public headers open namespace qlx with QLX_EXPORT, so
// all they declare is the library's interface; everything declared elsewhere (the private
// headers beside the sources, the sources themselves) stays inside the library.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QLX_EXPORT [[gnu::visibility("default")]]
// For the library's own classes that a public class befriends: the friend declaration comes
// first, in the exported namespace, so their definitions say that they stay inside.
#define QLX_HIDDEN [[gnu::visibility("hidden")]]
#else
#define QLX_EXPORT
#define QLX_HIDDEN
#endif
