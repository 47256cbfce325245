// Where a picture appears, pixel for pixel, inside a larger one (a window's screenshot).
//
//   imagefind HAYSTACK.png NEEDLE.png     prints "X Y" of the first exact match and exits 0;
//                                         else prints the fewest differing pixels, exits 1
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: imagefind HAYSTACK.png NEEDLE.png\n");
        return 2;
    }
    const QImage hay = QImage(argv[1]).convertToFormat(QImage::Format_RGB32);
    const QImage needle = QImage(argv[2]).convertToFormat(QImage::Format_RGB32);
    if (hay.isNull() || needle.isNull() || needle.width() > hay.width() || needle.height() > hay.height()) {
        std::fprintf(stderr, "imagefind: cannot read the pictures, or the needle is the larger\n");
        return 2;
    }
    long best = long(needle.width()) * needle.height();
    const int probe = std::min(needle.width(), 24);
    for (int y = 0; y + needle.height() <= hay.height(); ++y)
        for (int x = 0; x + needle.width() <= hay.width(); ++x) {
            // A candidate only where the first row's first pixels agree.
            bool candidate = true;
            for (int i = 0; i < probe && candidate; ++i)
                candidate = hay.pixel(x + i, y) == needle.pixel(i, 0);
            if (!candidate)
                continue;
            long differ = 0;
            for (int j = 0; j < needle.height() && differ < best; ++j)
                for (int i = 0; i < needle.width(); ++i)
                    differ += hay.pixel(x + i, y + j) != needle.pixel(i, j);
            if (differ == 0) {
                std::printf("%d %d\n", x, y);
                return 0;
            }
            best = std::min(best, differ);
        }
    std::printf("no match; fewest differing pixels %ld\n", best);
    return 1;
}
