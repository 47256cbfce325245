// Driving Qt windows the same way for the program's form and for the Qt-only one.
#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

inline void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

inline void ShowAndSettle(QWidget* window)
{
    window->show();
    for (int i = 0; i < 200 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    Settle();
}

// A mouse event as the window system hands it to the window: Qt works out enter, leave and the
// receiving widget from there, for both kinds of form alike.
inline void SendMouse(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(window->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &event);
}

// The middle of a set of figures (the mean of the two middle ones for an even count), and the
// figure at a fraction of the way up; -1 for no figures.
inline double MedianOf(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double QuantileOf(std::vector<double> v, double q)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::size_t(q * double(v.size() - 1) + 0.5)];
}

struct TStartupStats {
    std::vector<double> Seconds;
    std::string Failure;
    double Min() const;
    double Median() const;
};

// One whole process, from spawning it to its exit after the first frame; negative on failure.
double TimeProcess(const std::vector<std::string>& command, std::string& failure);
// The same with variables put over the environment; peakKb gets the process's peak resident size.
double TimeProcess(const std::vector<std::string>& command, const std::vector<std::string>& env,
                   std::string& failure, long& peakKb);

struct TQtFormRecipe;
// The long-line paste into Memo1 and its kin; prints its figures, false if a measurement broke.
bool ReportLongLine(int runs);

// Where the costs of the repaints, the press and the start-up go, measured apart.
int RunBreakdown(const TQtFormRecipe& recipe, const std::string& fontName);
