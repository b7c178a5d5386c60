// vindra-render: the host, with a scripted echo and look-up backend instead of the network,
// saving a picture of every page of the module window (scripts/render.sh).
#include "HostMain.h"
#include "Render.h"

int main(int argc, char** argv) {
    const QCommandLineOption folder(
        {QStringLiteral("render")},
        QStringLiteral("Save a picture of every page of the module window into the folder, with "
                       "a sweep against a scripted backend (no network), then quit."),
        QStringLiteral("folder"));
    HostExtension render;
    render.options = {folder};
    render.beforeCreate = [folder](const QCommandLineParser& parser) {
        if (parser.isSet(folder))
            PrepareRender(); // before the module makes its ping components
    };
    render.afterCreate = [folder](const QCommandLineParser& parser) -> std::optional<int> {
        if (!parser.isSet(folder))
            return std::nullopt;
        const QString prefix = parser.value(QStringLiteral("language")) == QLatin1String("1")
                                   ? QStringLiteral("en")
                                   : QStringLiteral("de");
        return RenderModuleWindow(parser.value(folder), prefix) > 0 ? 0 : 1;
    };
    return HostMain(argc, argv, render);
}
