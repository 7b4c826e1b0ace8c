// tests/support/AnswerOK.h: clicks OK in every modal window as soon as it is
// shown, while installed as the application's event filter; for sessions
// that run the real dialogs (the wrong-size question) without a user.
#pragma once

#include <QAbstractButton>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include "platform/qt/Controls.h"
#include "platform/qt/ModalLoop.h"

class AnswerOK final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && window && window->isWindow() && window->isModal())
            QTimer::singleShot(0, window, [window] {
                auto* ok =
                    qobject_cast<QAbstractButton*>(GetControlByID(window, kControlSignature, kControlOK).Widget());
                if (ok)
                    ok->click();
            });
        return false;
    }
};
