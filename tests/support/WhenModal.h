#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

// Answers the next modal widget of type W with `answer` once it is up.
template <class W> void whenModal(std::function<void(W*)> answer) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(w);
        }
    });
    poll->start(10);
}
