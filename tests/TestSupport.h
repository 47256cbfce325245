// Shared test helpers: a message-box recorder, a fresh application object per test, access to
// the compiled-in bitmaps, and the check that a call raises a given exception.
#pragma once

#include "dialogs.h"
#include "forms.h"
#include "graphics.h"

#include "support/ExpectRaises.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace qlx;

struct TRecordedBox {
    std::string Text, Caption;
    unsigned Style;
    TWinControl* Owner;
};

// Captures every box and answers with the next of the given answers (IDOK when they run out).
class TBoxRecorder {
public:
    explicit TBoxRecorder(std::vector<int> answers = {}) : FAnswers(std::move(answers))
    {
        FOld = SetMessageBoxHandler([this](const TMessageBoxRequest& r) {
            Boxes.push_back({r.Text, r.Caption, r.Style, r.Owner});
            if (OnShow)
                OnShow(r);
            if (FNext < FAnswers.size())
                return FAnswers[FNext++];
            return IDOK;
        });
    }
    ~TBoxRecorder() { SetMessageBoxHandler(std::move(FOld)); }
    TBoxRecorder(const TBoxRecorder&) = delete;
    TBoxRecorder& operator=(const TBoxRecorder&) = delete;

    std::vector<TRecordedBox> Boxes;
    std::function<void(const TMessageBoxRequest&)> OnShow;

private:
    std::vector<int> FAnswers;
    std::size_t FNext = 0;
    TMessageBoxHandler FOld;
};

// Each test gets an application object of its own, as a fresh process would.
class TFreshApplication : public testing::Test {
protected:
    void SetUp() override
    {
        delete Application;
        Application = new TApplication(nullptr);
    }
    void TearDown() override
    {
        delete Application;
        Application = new TApplication(nullptr);
    }
};

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bitmap from resources/, e.g. "QLXImageButton1.Glyph".
inline void LoadResourceBitmap(TBitmap& bitmap, const std::string& name)
{
    auto bytes = ReadFileBytes(std::string(RESOURCES_DIR) + "/" + name + ".bmp");
    bitmap.LoadFromBmp(bytes.data(), bytes.size());
}
