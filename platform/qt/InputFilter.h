// platform/qt/InputFilter.h: the program's one event filter on the
// application, and the stack of input handlers it offers each event to.
#pragma once

#include <cstdint>
#include <functional>

class QEvent;
class QObject;

// A handler sees every event the application delivers on the main thread,
// with its receiver (the window first, then the widget for input that Qt
// passes on), before the receiver does. Handlers are offered an event newest
// first; one that returns true consumes it: the older handlers and the
// receiver never see it. A handler pushed while an event is offered sees the
// events after it; one popped meanwhile is offered nothing more.
//
// One filter is installed on the application, by the first handler, and
// stays: Qt walks the application's filters by their place in a list, so a
// filter installed or removed while an event is filtered would make Qt offer
// that event again to the filters after it (a press then started a second
// drag). Handlers come and go on this stack instead, and each is offered an
// event once.
//
// The object is the handler's place on the stack: constructing it pushes,
// destroying it pops. Main thread only.
class InputHandler {
public:
    using Function = std::function<bool(QObject* receiver, QEvent* event)>;
    explicit InputHandler(Function handler);
    ~InputHandler();
    InputHandler(const InputHandler&) = delete;
    InputHandler& operator=(const InputHandler&) = delete;

    // How many handlers the stack holds (tests).
    static int CountForTesting();

private:
    friend struct InputHandlerStack;
    Function mFunction;
    std::uint64_t mOrder;
};
