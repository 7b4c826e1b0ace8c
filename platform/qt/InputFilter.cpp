// platform/qt/InputFilter.cpp: the application's one event filter and its
// stack of handlers.
#include "platform/qt/InputFilter.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <QCoreApplication>
#include <QPointer>

struct InputHandlerStack {
    // Oldest first; mOrder grows from bottom to top.
    static std::vector<InputHandler*>& Handlers()
    {
        static std::vector<InputHandler*> sHandlers;
        return sHandlers;
    }

    // Newest first, re-reading the stack after each handler: one may push or
    // pop handlers (open or close a dialog, begin a drag) while it runs.
    static bool Offer(QObject* receiver, QEvent* event)
    {
        std::uint64_t below = std::numeric_limits<std::uint64_t>::max();
        for (;;) {
            const std::vector<InputHandler*>& handlers = Handlers();
            auto next = std::find_if(handlers.rbegin(), handlers.rend(),
                                     [below](const InputHandler* h) { return h->mOrder < below; });
            if (next == handlers.rend())
                return false;
            InputHandler* handler = *next;
            below = handler->mOrder;
            if (handler->mFunction(receiver, event))
                return true;
        }
    }
};

namespace {

class ApplicationFilter final : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override { return InputHandlerStack::Offer(receiver, event); }
};

std::uint64_t sNextOrder = 0;

void InstallOnce()
{
    // Made again only for a new application object (tests run several).
    static QPointer<ApplicationFilter> sFilter;
    if (sFilter || !QCoreApplication::instance())
        return;
    sFilter = new ApplicationFilter;
    sFilter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(sFilter);
}

} // namespace

InputHandler::InputHandler(Function handler) : mFunction(std::move(handler)), mOrder(sNextOrder++)
{
    InstallOnce();
    InputHandlerStack::Handlers().push_back(this);
}

InputHandler::~InputHandler()
{
    auto& handlers = InputHandlerStack::Handlers();
    handlers.erase(std::find(handlers.begin(), handlers.end(), this));
}

int InputHandler::CountForTesting()
{
    return static_cast<int>(InputHandlerStack::Handlers().size());
}
