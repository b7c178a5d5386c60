#pragma once

// For the sweep benchmark (hidden option --front-page NAME): when the module's page control is
// shown, the page of that name comes to the front, before the window's show handler runs (with
// /AUTO, the sweep): a sweep then fills a result list that is in view.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <QTabWidget>

class FrontPage : public QObject {
  public:
    explicit FrontPage(QString page) : page_(std::move(page)) {
        QApplication::instance()->installEventFilter(this);
    }

  private:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("PageControl"))
            if (auto* pages = qobject_cast<QTabWidget*>(watched))
                if (auto* page = pages->findChild<QWidget*>(page_))
                    pages->setCurrentWidget(page);
        return false;
    }

    QString page_;
};
