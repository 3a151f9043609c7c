#include "ui/qt_executor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace velmora::ui {

namespace {

const QEvent::Type workEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WorkEvent : public QEvent {
public:
    explicit WorkEvent(std::unique_ptr<QtExecutionContext::Work> work) : QEvent(workEvent), work(std::move(work)) {}
    std::unique_ptr<QtExecutionContext::Work> work;
};

// Lives on the thread that made the context; runs each posted function there.
class Receiver : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() != workEvent) return QObject::event(event);
        // Taken out first: the function may post more work or end the loop.
        auto work = std::move(static_cast<WorkEvent*>(event)->work);
        if (work) work->run();
        return true;
    }
};

}  // namespace

QtExecutionContext::QtExecutionContext() : receiver_(new Receiver) {}

QtExecutionContext::~QtExecutionContext() {
    // Asio's services go first: they may hold handlers bound to this executor.
    shutdown();
    destroy();
    delete receiver_;  // drops the events still queued for it
}

void QtExecutionContext::dropWork() { QCoreApplication::removePostedEvents(receiver_, workEvent); }

void QtExecutionContext::post(std::unique_ptr<Work> work) {
    QCoreApplication::postEvent(receiver_, new WorkEvent(std::move(work)));
}

}  // namespace velmora::ui
