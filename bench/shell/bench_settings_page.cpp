// The settings page: built at sign-in (construction, inside the window it lives in), and shown
// from a click (shown, laid out and painted in that window, which is on screen already). The
// first build in a process is the cold one; later ones are warm (medians of 15). The anchor is a
// plain form of 70 widgets (labels, check boxes, combos, buttons in a grid) built and painted the
// same way, the size the page has.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_settings_page [anchor-first]

#include "BenchFigures.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "shell/SettingsForm.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QWidget* anchorForm()
{
    auto* form = new QWidget();
    auto* outer = new QVBoxLayout(form);
    auto* area = new QScrollArea(form);
    area->setWidgetResizable(true);
    auto* contents = new QWidget();
    auto* grid = new QGridLayout(contents);
    for (int row = 0; row < 35; ++row) {
        grid->addWidget(new QLabel(QStringLiteral("Row %1 of the form").arg(row), contents), row, 0);
        switch (row % 3) {
        case 0: grid->addWidget(new QCheckBox(QStringLiteral("A choice for row %1").arg(row), contents), row, 1); break;
        case 1: {
            auto* combo = new QComboBox(contents);
            combo->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
            grid->addWidget(combo, row, 1);
            break;
        }
        default: grid->addWidget(new QPushButton(QStringLiteral("Button %1").arg(row), contents), row, 1); break;
        }
    }
    area->setWidget(contents);
    outer->addWidget(area);
    return form;
}

struct Times {
    double buildMs = 0;
    double paintMs = 0;
};

QWidget* host()
{
    static QWidget* window = [] {
        auto* w = new QWidget();
        w->resize(1032, 820);
        w->show();
        QTest::qWaitForWindowExposed(w);
        return w;
    }();
    return window;
}

Times measure(const std::function<QWidget*()>& make)
{
    Times times;
    QElapsedTimer clock;
    clock.start();
    QWidget* page = make();
    if (page->parentWidget() != host())
        page->setParent(host());
    page->hide();
    times.buildMs = clock.nsecsElapsed() / 1e6;
    page->setGeometry(0, 0, 1000, 760);
    clock.restart();
    page->show();
    QCoreApplication::processEvents();
    page->repaint();
    times.paintMs = clock.nsecsElapsed() / 1e6;
    delete page;
    QCoreApplication::processEvents();
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    tovi::test::ProgramLook look;
    Globals::instance().settings();

    host();
    // At sign-in the input hook's tracker exists already (the window starts it).
    KeyMouseEventsTracker::instance();
    const auto page = [] { return static_cast<QWidget*>(new SettingsForm(host())); };
    // The first of the two pays for what any first form pays (styles, fonts, the first polish):
    // "anchor-first" builds the anchor first, to see the page's own cold cost.
    const bool anchorFirst = argc > 1 && QByteArray(argv[1]) == "anchor-first";
    Times cold, anchorCold;
    if (anchorFirst) {
        anchorCold = measure(anchorForm);
        cold = measure(page);
    } else {
        cold = measure(page);
        anchorCold = measure(anchorForm);
    }
    std::vector<double> build, paint, anchorBuild, anchorPaint;
    for (int i = 0; i < 15; ++i) {
        const Times t = measure(page);
        build.push_back(t.buildMs);
        paint.push_back(t.paintMs);
        const Times a = measure(anchorForm);
        anchorBuild.push_back(a.buildMs);
        anchorPaint.push_back(a.paintMs);
    }
    std::printf("settings page cold (%s): build %.1f ms, shown and painted %.1f ms\n",
                anchorFirst ? "after the anchor" : "first form of the process", cold.buildMs, cold.paintMs);
    std::printf("settings page warm (median of 15): build %.1f ms (goal <= 30), shown and painted %.1f ms (goal <= 50)\n",
                median(build), median(paint));
    std::printf("anchor 70-widget form (%s): cold build %.1f ms, paint %.1f ms; warm build %.1f ms, paint %.1f ms\n",
                anchorFirst ? "first form of the process" : "after the page", anchorCold.buildMs, anchorCold.paintMs,
                median(anchorBuild), median(anchorPaint));
    std::printf("ratio page / anchor (warm): build %.2f, paint %.2f\n", median(build) / median(anchorBuild),
                median(paint) / median(anchorPaint));
    Globals::instance().shutdown();
    return 0;
}
