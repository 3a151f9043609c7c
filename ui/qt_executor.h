#pragma once

// The one place where Asio meets Qt's event loop: an execution context whose executor
// posts each function to the Qt thread that made the context, as an event. The program
// hands it to the model as its main executor, so model code and the screens share the
// GUI thread and read each other's state directly.
//
//   QtExecutionContext qt;                        // on the GUI thread
//   asio::co_spawn(qt.executor(), model.shutdown(), done);
//
// No I/O object may be made on it: Qt does not run Asio's reactor. Timers and sockets
// live on the io pool; a coroutine on this executor awaits them and resumes here.
// Functions still queued when the context goes away are destroyed without running.

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <memory>
#include <utility>

class QObject;

namespace velmora::ui {

namespace asio = boost::asio;

class QtExecutor;

class QtExecutionContext : public asio::execution_context {
public:
    QtExecutionContext();
    ~QtExecutionContext();
    QtExecutionContext(const QtExecutionContext&) = delete;
    QtExecutionContext& operator=(const QtExecutionContext&) = delete;

    QtExecutor executor();

    // A function to run once on the GUI thread.
    struct Work {
        virtual ~Work() = default;
        virtual void run() = 0;
    };
    // Any thread.
    void post(std::unique_ptr<Work> work);
    // Destroys, unrun, the functions still queued: at the end, before the
    // loops their coroutines hold go away.
    void dropWork();

private:
    QObject* receiver_;
};

class QtExecutor {
public:
    explicit QtExecutor(QtExecutionContext& context) noexcept : context_(&context) {}

    template <class F>
    void execute(F&& f) const {
        struct Call : QtExecutionContext::Work {
            explicit Call(std::decay_t<F> function) : function(std::move(function)) {}
            void run() override { std::move(function)(); }
            std::decay_t<F> function;
        };
        context_->post(std::make_unique<Call>(std::forward<F>(f)));
    }

    asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
    static constexpr asio::execution::blocking_t::never_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    QtExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    bool operator==(const QtExecutor&) const noexcept = default;

private:
    QtExecutionContext* context_;
};

inline QtExecutor QtExecutionContext::executor() {
    return QtExecutor(*this);
}

}  // namespace velmora::ui
