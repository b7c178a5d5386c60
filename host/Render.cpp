/*
 * Saves each tab page of the module's window as a PNG and returns how many were written, 0 when
 * the window or its tab control is not found.
 */
#include "Render.h"

#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QWidget>

int RenderModuleWindow(const QString& folder, const QString& prefix) {
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormVindra"))
            window = w;
    if (!window)
        return 0;
    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("PageControl"));
    if (!pages)
        return 0;
    QDir().mkpath(folder);
    int written = 0;
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        // Lets the page switch and its layout take effect before grab() draws it.
        QApplication::processEvents();
        const QString name = QStringLiteral("%1-%2.png").arg(prefix, pages->widget(i)->objectName());
        if (window->grab().save(QDir(folder).filePath(name)))
            ++written;
    }
    return written;
}
