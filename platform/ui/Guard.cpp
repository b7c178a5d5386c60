/*
 * Turns a captured exception into an error box: rethrowing it lets the catch clauses pick the
 * text, which goes to the current Dialogs service. A null pointer shows nothing.
 */
#include "Guard.h"

#include "../Error.h"
#include "Dialogs.h"

#include <QCoreApplication>
#include <QString>

namespace platform {

void showException(QWidget* parent, const std::exception_ptr& error) {
    if (!error)
        return;
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QCoreApplication::translate("Guard", "Unknown error");
    }
    dialogs().error(parent, text);
}

} // namespace platform
