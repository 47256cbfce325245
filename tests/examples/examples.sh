#!/bin/sh
# Installs the package from a build tree into a throwaway prefix, builds the standalone examples
# against it with find_package, as a program outside this tree would, and runs each: the two
# programs of forms render their window offscreen and their pixels are checked; the Qt program
# runs on an X server of its own, where the pointer hovers and clicks and the window is closed
# as a window manager closes it: it must end by itself with exit code 0.
#
#   sh tests/examples/examples.sh BUILD_DIR XPROBE [EXTRA_CXX_FLAGS]
#
# With INSTALLED=PREFIX it installs nothing and builds against the package already in PREFIX
# (/usr, where the Debian packages put it).
#
# Exits 1 if anything failed, 77 if a tool it needs is missing.
set -u
. "$(dirname "$0")/../xserver.sh"
[ $# -ge 2 ] || usage "BUILD_DIR XPROBE [EXTRA_CXX_FLAGS]"
BUILD=$1
XPROBE=$2
FLAGS=${3:-}
# EXAMPLES="qt-host" checks only some of them.
EXAMPLES=${EXAMPLES:-"image-buttons qt-host form-description high-density subdirectory"}
wanted() { case " $EXAMPLES " in *" $1 "*) return 0 ;; esac; return 1; }
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
IMAGES=$ROOT/examples/images
PYTHON=$(command -v python3 || true)

need Xvfb xdotool xwininfo python3
xserver_begin examples

mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime" HOME="$WORK" DBUS_SESSION_BUS_ADDRESS=disabled:
# The build runs the form tools, which the sanitizers watch too; their leaks are not the test's.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}strict_string_checks=0"

# ---- checks side by side -------------------------------------------------------------------

# The builds and compiles below do not depend on one another: at most JOBS of them run at once
# (CTest gives the test QLX_TEST_JOBS; never more than the machine's cores). What each finds is
# shown and counted afterwards, in the order of its key, as if they had run one after another.
JOBS=${QLX_TEST_JOBS:-2}
case $JOBS in '' | *[!0-9]*) JOBS=2 ;; esac
CORES=$(nproc 2>/dev/null || echo 1)
[ "$JOBS" -le "$CORES" ] || JOBS=$CORES
[ "$JOBS" -ge 1 ] || JOBS=1
# A free slot is a byte in this pipe: a task takes its slots before it starts and gives them back
# when it ends. It is make's jobserver too, so that the one build of many files (the library in
# another project) takes the slots the others leave free.
mkfifo "$WORK/slots"
exec 8<>"$WORK/slots"
slot_take() { [ "$(dd bs=1 count=1 <&8 2>/dev/null)" = + ] || { echo "FAIL: the slots' pipe failed"; exit 1; }; }
slot_give() { printf + >&8; }
i=0
while [ "$i" -lt "$JOBS" ]; do slot_give; i=$((i + 1)); done
TASKS=
TASK_PIDS=
# task KEY SLOTS COMMAND...: COMMAND in the background, with its own counts, once SLOTS are free.
task() {
    key=$1 slots=$2
    shift 2
    i=0
    while [ "$i" -lt "$slots" ]; do slot_take; i=$((i + 1)); done
    (
        PASSED=0 FAILED=0
        "$@" >"$WORK/task-$key.out" 2>&1
        echo "$PASSED $FAILED" >"$WORK/task-$key.counts"
        i=0
        while [ "$i" -lt "$slots" ]; do slot_give; i=$((i + 1)); done
    ) &
    TASK_PIDS="$TASK_PIDS $!"
    TASKS="$TASKS $key"
}
# after KEY FUNCTION: FUNCTION runs here in the script, in KEY's place, once every task has ended.
after() { TASKS="$TASKS $1=$2"; }
# tasks_wait: waits for every task, then shows and counts what each found, in the keys' order.
tasks_wait() {
    for pid in $TASK_PIDS; do wait "$pid"; done
    TASK_PIDS=
    for key in $(printf '%s\n' $TASKS | sort); do
        case $key in
        *=*) "${key#*=}" ;;
        *)
            cat "$WORK/task-$key.out"
            if [ -f "$WORK/task-$key.counts" ] && read -r p f <"$WORK/task-$key.counts"; then
                PASSED=$((PASSED + p))
                FAILED=$((FAILED + f))
            else
                fail "$key" "the check did not come to its end"
            fi
            ;;
        esac
    done
    TASKS=
}
# kill_tree PID: the process and all it started; held still while its children are looked up.
kill_tree() {
    kill -STOP "$1" 2>/dev/null || return 0
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do kill_tree "$child"; done
    kill "$1" 2>/dev/null
    kill -CONT "$1" 2>/dev/null
}
examples_cleanup() {
    for pid in $TASK_PIDS; do kill_tree "$pid"; done
    for pid in $TASK_PIDS; do wait "$pid" 2>/dev/null; done
    xserver_cleanup
}
trap examples_cleanup EXIT

# ---- install, configure, build -------------------------------------------------------------

if [ -n "${INSTALLED:-}" ]; then
    PREFIX=$INSTALLED
elif PREFIX=$WORK/prefix && cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1; then
    pass "cmake --install puts the package into a prefix"
else
    fail "install" "cmake --install failed"; cat "$WORK/install.log"; finish
fi
# The library folder is lib, or Debian's lib/<multiarch>; the libraries in it shared or static.
LIBDIR=
for dir in "$PREFIX"/lib/pkgconfig "$PREFIX"/lib/*/pkgconfig; do
    [ -f "$dir/qlximagebutton.pc" ] && LIBDIR=$(dirname "$dir") && break
done
if [ -z "$LIBDIR" ]; then
    fail "install" "no qlximagebutton.pc under $PREFIX/lib"; finish
fi
if [ -e "$LIBDIR/libqlxclasslib.so" ]; then KIND=shared; else KIND=static; fi
# Every public header stands on its own and reaches no Qt header: compiled alone, with no Qt
# folder on the include path, without a warning under -Wall -Wextra, by the compiler of the build
# and by clang when it is installed (programs that include them may build with -Werror). The Qt
# host's header is the one that speaks Qt: it gets Qt's folders, as system headers.
CXX=${CXX:-c++}
COMPILERS=$CXX
if command -v clang++ >/dev/null 2>&1 && [ "$(command -v "$CXX")" != "$(command -v clang++)" ]; then
    COMPILERS="$COMPILERS clang++"
fi
QT_SYSTEM=
if command -v pkg-config >/dev/null 2>&1 && pkg-config --exists Qt6Widgets; then
    QT_SYSTEM=$(pkg-config --cflags-only-I Qt6Widgets | sed 's/-I/-isystem /g')
fi
# Warnings in templates show only once they are used: a class with published properties (a
# reference, a plain value), a field and a method, as a program declares them.
cat >"$WORK/published.cpp" <<'EOF'
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>
using namespace qlx;
class TUses : public TForm {
public:
    using TForm::TForm;
    TComponent* Ref() const { return FRef; }
    void SetRef(TComponent* value) { FRef = value; }
    int Count() const { return FCount; }
    void SetCount(int value) { FCount = value; }
    void Clicked(TObject*) {}
    TQLXImageButton* Button = nullptr;
    static TClass Info()
    {
        static const TClassInfo info{"TUses", TForm::StaticClass(), {},
            {PublishedRef("Ref", &TUses::Ref, &TUses::SetRef), Published("Count", &TUses::Count, &TUses::SetCount)},
            {PublishedField("Button", &TUses::Button)}, {PublishedMethod("Clicked", &TUses::Clicked)}};
        return &info;
    }
private:
    TComponent* FRef = nullptr;
    int FCount = 0;
};
int main() { return TUses::Info() ? 0 : 1; }
EOF
# HEADERS=no leaves this out (the Debian packages' run: their headers are these same files).
[ "${HEADERS:-yes}" = no ] && COMPILERS=
mkdir "$WORK/headers"
# header_check N COMPILER NAME QT_FLAGS: NAME alone; where it fails, what the compiler said is kept.
header_check() {
    # shellcheck disable=SC2086 # the flags' words on purpose
    echo "#include <QLXImageButton/$3>" | "$2" -std=c++20 -fsyntax-only -Wall -Wextra -Werror $4 \
        -I"$PREFIX/include" -x c++ - >"$WORK/headers/$1-$3.log" 2>&1 || mv "$WORK/headers/$1-$3.log" "$WORK/headers/$1-$3.bad"
}
published_check() {
    "$2" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$PREFIX/include" "$WORK/published.cpp" \
        >"$WORK/headers/$1-published.log" 2>&1 || mv "$WORK/headers/$1-published.log" "$WORK/headers/$1-published.bad"
}
# The headers each compiler checks, with the Qt flags each needs; QtFormHost.h only with Qt's folders.
header_list() {
    for header in "$PREFIX"/include/QLXImageButton/*.h; do
        name=$(basename "$header")
        if [ "$name" != QtFormHost.h ]; then
            echo "$name"
        elif [ -n "$QT_SYSTEM" ]; then
            echo "$name $QT_SYSTEM -fPIC"
        fi
    done
}
headers_verdict() {
    n=0
    for compiler in $COMPILERS; do
        n=$((n + 1))
        bad=""
        [ -f "$WORK/headers/$n-published.bad" ] && bad=" (published properties, fields and methods in use)"
        for name in $(header_list | cut -d' ' -f1); do
            [ -f "$WORK/headers/$n-$name.bad" ] && bad="$bad $name"
        done
        if [ -z "$bad" ]; then
            pass "each installed public header compiles on its own, without Qt and without a warning ($compiler)"
        else
            fail "public headers ($compiler)" "these need more than the package's own headers or warn:$bad"
            for log in "$WORK/headers/$n"-*.bad; do echo "== $(basename "$log" .bad)"; cat "$log"; done
        fi
    done
}

# The pkg-config file serves a program built without CMake, wherever the prefix is; static
# libraries take their private dependencies with --static, shared ones stand without them.
pkgconfig_check() {
    if command -v pkg-config >/dev/null 2>&1; then
        printf '#include <QLXImageButton/QLXImageButton.h>\nint main() { qlx::TBitmap b; b.SetSize(4, 3); return b.Width() == 4 ? 0 : 1; }\n' >"$WORK/pc.cpp"
        static=
        [ "$KIND" = static ] && static=--static
        if flags=$(PKG_CONFIG_PATH="$LIBDIR/pkgconfig" pkg-config $static --cflags --libs qlximagebutton 2>>"$WORK/pc.log") &&
           "$CXX" $FLAGS "$WORK/pc.cpp" $flags -o "$WORK/pc" >>"$WORK/pc.log" 2>&1 &&
           LD_LIBRARY_PATH="$LIBDIR" QT_QPA_PLATFORM=offscreen "$WORK/pc"; then
            pass "a program built with pkg-config's flags alone links and runs ($KIND libraries)"
        else
            fail "pkg-config" "qlximagebutton.pc does not build a program ($KIND libraries)"; cat "$WORK/pc.log"
        fi
        if [ "$KIND" = shared ] && readelf -d "$WORK/pc" 2>/dev/null | grep -q 'NEEDED.*libfontconfig'; then
            fail "pkg-config" "a program of the shared libraries is linked with their private dependency fontconfig"
        fi
    fi
}

# A program of its own Exception, String and Format in the global namespace, which also uses the
# library's: it compiles without a clash, links and runs.
cat >"$WORK/own.cpp" <<'EOF'
#include <QLXImageButton/QLXImageButton.h>
#include <QLXImageButton/forms.h>
#include <QLXImageButton/rtl.h>
#include <string>
struct Exception { std::string Message; };
struct String { std::string Text; };
static String Format(const char* pattern) { return String{pattern}; }
int main()
{
    try {
        throw qlx::Exception(qlx::Format("library %s", "message"));
    } catch (const qlx::Exception& e) {
        if (Format("own").Text != "own" || e.what() != std::string("library message"))
            return 1;
    }
    try {
        throw Exception{"own"};
    } catch (const Exception& e) {
        return e.Message == "own" && qlx::TQLXImageButton::StaticClass() ? 0 : 1;
    }
}
EOF
mkdir -p "$WORK/own"
cat >"$WORK/own/CMakeLists.txt" <<OWN
cmake_minimum_required(VERSION 3.21)
project(own LANGUAGES CXX)
find_package(QLXImageButton REQUIRED)
add_executable(own "$WORK/own.cpp")
target_link_libraries(own PRIVATE QLXImageButton::ImageButton)
OWN
own_check() {
    if cmake -S "$WORK/own" -B "$WORK/build-own" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $FLAGS" \
            >"$WORK/own.log" 2>&1 && cmake --build "$WORK/build-own" >>"$WORK/own.log" 2>&1 &&
       QT_QPA_PLATFORM=offscreen "$WORK/build-own/own" >>"$WORK/own.log" 2>&1; then
        pass "a program with its own Exception, String and Format builds and runs beside the library's"
    else
        fail "own names" "a program with its own Exception, String and Format does not build or run"; cat "$WORK/own.log"
    fi
}

# example_build NAME: the example, configured and built against the package.
example_build() {
    example=$1
    if cmake -S "$ROOT/examples/$example" -B "$WORK/build-$example" -DCMAKE_PREFIX_PATH="$PREFIX" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror $FLAGS" \
            >"$WORK/$example.log" 2>&1 &&
       cmake --build "$WORK/build-$example" -j1 >>"$WORK/$example.log" 2>&1; then
        pass "$example builds against the installed package with find_package"
    else
        fail "$example" "does not build"; cat "$WORK/$example.log"
    fi
}

# ---- a mistaken description stops the build ------------------------------------------------

# The form-description example with four mistakes of the kinds a user makes: the build fails on
# them, each named with its place, and NO_CHECK builds it as before.
mistaken_check() {
    MISTAKEN=$WORK/mistaken
    mkdir -p "$MISTAKEN"
    cp "$ROOT"/examples/form-description/*.cpp "$ROOT"/examples/form-description/*.h \
       "$ROOT"/examples/form-description/*.classes "$ROOT"/examples/form-description/CMakeLists.txt "$MISTAKEN"
    sed -e 's/^    CheckBoxButton = True$/    CheckBoxButton = Yes/' \
        -e 's/^    Center = False$/    Centre = False/' \
        -e 's/^    OnClick = PlayButtonClick$/    OnClick = PlayButtonClik/' \
        -e 's/^  object Title: TLabel$/  object Title: TLabell/' \
        "$ROOT/examples/form-description/MainForm.dfm" >"$MISTAKEN/MainForm.dfm"
    sed -i "s|\${CMAKE_CURRENT_SOURCE_DIR}/../images|$IMAGES|" "$MISTAKEN/CMakeLists.txt"
    # Where each mistake stands in the edited description: line and column of the word at fault.
    place() {
        grep -n "$1" "$MISTAKEN/MainForm.dfm" | head -1 |
            awk -v w="$2" '{ n = index($0, ":"); print substr($0, 1, n - 1) ":" index(substr($0, n + 1), w) }'
    }
    expected="MainForm.dfm:$(place 'Centre = False' Centre): PlayButton.Centre: TQLXImageButton has no published property Centre
MainForm.dfm:$(place 'OnClick = PlayButtonClik' PlayButtonClik): PlayButton.OnClick: TMainForm has no published method PlayButtonClik
MainForm.dfm:$(place 'CheckBoxButton = Yes' Yes): MuteBox.CheckBoxButton: Yes is not a Boolean (True or False)
MainForm.dfm:$(place 'TLabell' TLabell): unknown class TLabell"
    cmake -S "$MISTAKEN" -B "$WORK/build-mistaken" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_CXX_FLAGS="$FLAGS" >"$WORK/mistaken.log" 2>&1
    if cmake --build "$WORK/build-mistaken" >>"$WORK/mistaken.log" 2>&1; then
        fail "formc --check" "a description with four mistakes built"; cat "$WORK/mistaken.log"
    else
        missing=$(echo "$expected" | while IFS= read -r line; do grep -qF "$line" "$WORK/mistaken.log" || echo "$line"; done)
        if [ -z "$missing" ]; then
            pass "qlx_add_forms checks a description by default and names each mistake with file:line:col"
        else
            fail "formc --check" "the build's report lacks: $missing"; cat "$WORK/mistaken.log"
        fi
    fi
    sed -i 's/^    CLASSES MainForm.classes)$/    NO_CHECK)/' "$MISTAKEN/CMakeLists.txt"
    # The sanitizer phase's libraries need the same flags in the program.
    if cmake -S "$MISTAKEN" -B "$WORK/build-unchecked" -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_CXX_FLAGS="$FLAGS" \
            >"$WORK/unchecked.log" 2>&1 &&
       cmake --build "$WORK/build-unchecked" >>"$WORK/unchecked.log" 2>&1; then
        pass "qlx_add_forms NO_CHECK compiles a description without the check"
    else
        fail "qlx_add_forms NO_CHECK" "the unchecked build failed"; cat "$WORK/unchecked.log"
    fi
}

# ---- the tree inside another project --------------------------------------------------------

# A parent with targets of the names the demonstration once used, and BUILD_TESTING on for its
# own tests: the tree brings in only its libraries and form tools.
subdirectory_check() {
    mkdir -p "$WORK/parent"
    cat >"$WORK/parent/CMakeLists.txt" <<PARENT
cmake_minimum_required(VERSION 3.21)
project(Parent LANGUAGES CXX)
include(CTest)
add_subdirectory("$ROOT" qlx)
add_executable(app app.cpp)
target_link_libraries(app PRIVATE QLXImageButton::ImageButton)
add_library(platform INTERFACE)
add_library(forms INTERFACE)
PARENT
    cat >"$WORK/parent/app.cpp" <<'APP'
#include <QLXImageButton/QLXImageButton.h>
int main() { return qlx::TQLXImageButton::StaticClass() ? 0 : 1; }
APP
    # Make's: its jobs beyond the first come from the slots (a make that is not GNU's runs one). It
    # gets the pipe opened anew, since it makes its end non-blocking, which would spin slot_take.
    if cmake -S "$WORK/parent" -B "$WORK/build-parent" -G "Unix Makefiles" -DBUILD_TESTING=ON -DCMAKE_CXX_FLAGS="$FLAGS" \
            >"$WORK/parent.log" 2>&1 &&
       (unset CMAKE_BUILD_PARALLEL_LEVEL; MAKEFLAGS="-j$JOBS --jobserver-auth=9,9" \
            cmake --build "$WORK/build-parent" --target app 9<>"$WORK/slots" >>"$WORK/parent.log" 2>&1) &&
       ! cmake --build "$WORK/build-parent" --target help | grep -q -e FoundationTest -e Project1 -e qlxbench &&
       "$WORK/build-parent/app"; then
        pass "add_subdirectory in a project with its own app target builds the libraries alone"
    else
        fail "add_subdirectory" "the parent project does not build, or it got the tree's tests"; cat "$WORK/parent.log"
    fi
}

# The longest first: the library built again inside another project.
wanted subdirectory && task 60-subdirectory 1 subdirectory_check
wanted form-description && task 50-mistaken 1 mistaken_check
n=40
for example in image-buttons qt-host form-description high-density; do
    n=$((n + 1))
    wanted "$example" && task "$n-$example" 1 example_build "$example"
done
task 30-own 1 own_check
task 20-pkgconfig 1 pkgconfig_check
n=0
for compiler in $COMPILERS; do
    n=$((n + 1))
    task "10-$n-published" 1 published_check "$n" "$compiler"
    header_list >"$WORK/headers/list"
    while read -r name qt; do
        task "10-$n-$name" 1 header_check "$n" "$compiler" "$name" "$qt"
    done <"$WORK/headers/list"
done
[ -z "$COMPILERS" ] || after 19-headers headers_verdict
tasks_wait
[ "$FAILED" -eq 0 ] || finish

# ---- the programs of forms, rendered offscreen ---------------------------------------------------

check() { "$PYTHON" "$HERE/checkbmp.py" "$@"; }

shot=$WORK/image-buttons.bmp
if ! wanted image-buttons; then
    :
elif QT_QPA_PLATFORM=offscreen "$WORK/build-image-buttons/image-buttons" --snapshot "$shot" >"$WORK/a.log" 2>&1 &&
   check "$shot" 20 20 "$IMAGES/play.bmp" && check "$shot" 84 20 "$IMAGES/check-off.bmp" &&
   check "$shot" 148 20 "$IMAGES/star.png" --alpha; then
    pass "image-buttons shows its BMP buttons from files and its PNG with its alpha"
else
    fail "image-buttons" "its window does not show its pictures"; cat "$WORK/a.log"
fi

shot=$WORK/form-description.bmp
if ! wanted form-description; then
    :
elif QT_QPA_PLATFORM=offscreen "$WORK/build-form-description/form-description" --snapshot "$shot" >"$WORK/c.log" 2>&1 &&
   check "$shot" 20 20 "$IMAGES/play.bmp" && check "$shot" 92 20 "$IMAGES/check-on.bmp"; then
    pass "form-description loads its own compiled description by class name (the checked box shows checked)"
else
    fail "form-description" "its window is not what its description says"; cat "$WORK/c.log"
fi

shot=$WORK/high-density.bmp
DENSE=$ROOT/examples/high-density/images
if ! wanted high-density; then
    :
elif QT_QPA_PLATFORM=offscreen "$WORK/build-high-density/high-density" --snapshot "$shot" >"$WORK/d.log" 2>&1 &&
   check "$shot" 30 16 "$DENSE/power.png" --alpha && check "$shot" 138 16 "$DENSE/power-plain.png" --alpha; then
    pass "high-density shows its two PNG buttons (at ratio 1, the pictures themselves)"
else
    fail "high-density" "its window does not show its pictures"; cat "$WORK/d.log"
fi

# ---- the Qt program, on an X server -------------------------------------------------------

wanted qt-host || finish

start_xvfb 800x600x24 "$WORK/xvfb.log" || exit 1

xdotool mousemove 0 0
QT_QPA_PLATFORM=xcb "$WORK/build-qt-host/qt-host" >"$WORK/b.log" 2>&1 &
APP_PID=$!
find_window() {
    WIN=$(xdotool search --all --onlyvisible --pid "$APP_PID" --name '^Qt host example$' 2>/dev/null | head -n 1)
    [ -n "$WIN" ]
}
if ! poll 15 find_window; then
    fail "qt-host" "no window appeared"; cat "$WORK/b.log"; finish
fi
WX=$(xwininfo -id "$WIN" | sed -n 's/^ *Absolute upper-left X: *//p')
WY=$(xwininfo -id "$WIN" | sed -n 's/^ *Absolute upper-left Y: *//p')
# The form sits inside the layout's 8-pixel margin; the button at (36, 16) on it.
BX=44
BY=24
shows() { [ "$("$XPROBE" match "$WIN" "$BX" "$BY" "$IMAGES/$1")" = 0 ]; }

if poll 5 shows play.bmp; then pass "qt-host shows the form's image button in a QMainWindow"; else fail "qt-host" "the button does not show play.bmp"; fi
xdotool mousemove $((WX + BX + 24)) $((WY + BY + 24))
if poll 5 shows play-over.bmp; then pass "hovering the button in a Qt program shows its hover picture"; else fail "qt-host hover" "no hover picture"; fi
xdotool mousedown 1
if poll 5 shows play-down.bmp; then pass "pressing it shows its pressed picture"; else fail "qt-host press" "no pressed picture"; fi
xdotool mouseup 1
xdotool mousemove $((WX + 300)) $((WY + 300))
if poll 5 shows play.bmp; then pass "leaving it brings the normal picture back"; else fail "qt-host leave" "the hover picture stays"; fi

# Closing the last window ends a Qt program, as QApplication decides by default.
"$XPROBE" close "$WIN"
if poll 10 program_gone; then
    wait "$APP_PID"
    rc=$?
    APP_PID=
    if [ "$rc" -eq 0 ]; then
        pass "closing the window ends the Qt program with exit code 0"
    else
        fail "qt-host exit" "exit code $rc"; cat "$WORK/b.log"
    fi
else
    fail "qt-host exit" "still running after its window was closed"
fi

finish
