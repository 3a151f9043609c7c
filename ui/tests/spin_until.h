#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace velmora::ui {

// Spins Qt's event loop until `done` holds or `milliseconds` have passed;
// whether `done` held. Tests wait for what they need, not for a fixed time.
template <typename Done>
bool spinUntil(Done done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

}  // namespace velmora::ui
