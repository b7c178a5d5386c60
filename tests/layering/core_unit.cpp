// Built as a unit of the plain logic by the layering tests: plain it must build; with a Qt Gui
// or Widgets header it must not.
#include "probing/core/RangeWalk.h"

#include <QString>

#if defined(WITH_WIDGET)
#include <QWidget>
#elif defined(WITH_WIDGET_PATH)
#include <QtWidgets/QWidget>
#elif defined(WITH_GUI_PATH)
#include <QtGui/QColor>
#endif

QString layeringProbe() {
#if defined(WITH_WIDGET) || defined(WITH_WIDGET_PATH)
    QWidget widget;
    return widget.objectName();
#else
    return AddressText(RangeWalk(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")).current());
#endif
}
