#include "Render.h"

#include "platform/locale/DateTimeText.h"
#include "support/ScriptedProbeBackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeView>
#include <QWidget>
#include <memory>

namespace {

// Searches the whole tree below the window and gives null when no child has both this name and
// type T.
template <class T> T* control(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

void PrepareRender() {
    auto scripted = std::make_unique<platform::net::ScriptedProbeBackend>();
    // The link's MAC addresses: blocks of the registry, one that its owner gave itself.
    const auto mac = [](int host) {
        return platform::net::MacAddress{
            quint8(host % 3 == 0 ? 0x02 : 0x00), 0x1b, 0x21, 0x3a, 0x10, quint8(host)};
    };
    for (int host = 1; host <= 20; ++host) {
        const QString address = QStringLiteral("127.0.0.%1").arg(host);
        if (host <= 8) // green: answers and has a name
            scripted->echoes[address] = {1, quint32(host % 4), 2, {{}, 0, false, mac(host)}};
        else if (host <= 10) // blue: drops echo requests, answers on the link
            scripted->echoes[address] = {
                0, 0, 2, {platform::net::SecondSight::Seen::Neighbour, 0, false, mac(host)}};
        else // silent: the lamp follows the name
            scripted->echoes[address] = {0, 0, 2};
        if (host <= 12)
            scripted->reverse[address] = {0, QStringLiteral("host%1.lab.example").arg(host), 1};
    }
    platform::net::setProbeBackend(std::move(scripted));

    // Older answers, so the report has silent and never answering addresses to list.
    const QDateTime now = platform::currentDateTime();
    QFile history(QStringLiteral("ZelProbeReport.txt"));
    if (history.exists() || !history.open(QIODevice::WriteOnly))
        return;
    const auto line = [](const char* address, const QString& value) {
        return QByteArray(address) + '=' + value.toUtf8() + "\r\n";
    };
    history.write("[REPORT]\r\n");
    history.write(line("127.0.0.13", platform::dateTimeToText(now.addDays(-95))));
    history.write(line("127.0.0.14", platform::dateTimeToText(now.addDays(-70).addSecs(-3600))));
    history.write(line("127.0.0.15", QString()));
    history.write(line("10.1.0.5", platform::dateTimeToText(now.addDays(-120))));
    history.write(line("10.1.0.9", QString()));
}

int RenderModuleWindow(const QString& folder, const QString& prefix) {
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FormVindra"))
            window = w;
    if (!window)
        return 0;
    auto* pages = control<QTabWidget>(window, "PageControl");
    if (!pages)
        return 0;
    QDir().mkpath(folder);
    int written = 0;
    const auto saveAs = [&](const char* page, const char* picture) {
        pages->setCurrentWidget(control<QWidget>(window, page));
        QApplication::processEvents();
        if (window->grab().save(QDir(folder).filePath(
                QStringLiteral("%1-%2.png").arg(prefix, QLatin1String(picture)))))
            ++written;
    };
    const auto save = [&](const char* page) { saveAs(page, page); };
    const auto click = [&](const char* name) {
        if (auto* button = control<QAbstractButton>(window, name))
            button->click();
    };

    save("TabSheetEinstellungen");
    // A whole sweep: the click returns when it has ended.
    pages->setCurrentWidget(control<QWidget>(window, "TabSheetProbe"));
    click("PingButton");
    // The rows where the three lamps meet: answering, silent with a name, silent.
    if (auto* results = control<QTreeView>(window, "ListView"))
        if (const QModelIndex row = results->model()->index(5, 0); row.isValid())
            results->scrollTo(row, QAbstractItemView::PositionAtTop);
    save("TabSheetProbe");
    // The same rows in a wider window, where the MAC and maker columns after the four show too.
    const QSize normal = window->size();
    window->resize(qMax(normal.width(), 940), normal.height());
    saveAs("TabSheetProbe", "TabSheetProbeWide");
    window->resize(normal);
    pages->setCurrentWidget(control<QWidget>(window, "TabSheetReport"));
    click("CheckBox1");
    click("CheckBoxReportFileAnzeigen");
    click("SpeedButton1");
    save("TabSheetReport");
    // A new range with a refused octet.
    pages->setCurrentWidget(control<QWidget>(window, "TabSheetEinstellungen"));
    click("SpeedButtonAdd");
    const char* const octets[][2] = {{"EditStart1", "10"}, {"EditStart2", "1"}, {"EditStart3", "2"},
                                     {"EditStart4", "1"},  {"EditEnde1", "10"}, {"EditEnde2", "1"},
                                     {"EditEnde3", "2"},   {"EditEnde4", "300"}};
    for (const auto& [name, text] : octets)
        if (auto* edit = control<QLineEdit>(window, name))
            edit->setText(QString::fromLatin1(text));
    if (auto* description = control<QLineEdit>(window, "EditBeschreibung"))
        description->setText(QStringLiteral("Printers"));
    save("TabSheet1");
    return written;
}
