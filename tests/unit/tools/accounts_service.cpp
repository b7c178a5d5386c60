// A stand-in for the desktop's account service on a bus of the test's own: it answers
// FindUserById and the Get of the user's properties given as NAME=value arguments, or, with
// --silent, takes every call and never answers.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <cstdio>

namespace {

class Accounts : public QDBusVirtualObject {
  public:
    Accounts(QHash<QString, QString> properties, bool silent)
        : properties_(std::move(properties)), silent_(silent) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (silent_)
            return true;
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("FindUserById") && args.size() == 1) {
            bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(
                QStringLiteral("/org/freedesktop/Accounts/User") + args[0].toString()))));
            return true;
        }
        if (message.member() == QLatin1String("Get") && args.size() == 2) {
            const QString name = args[1].toString();
            if (properties_.contains(name))
                bus.send(message.createReply(QVariant::fromValue(QDBusVariant(properties_[name]))));
            else
                bus.send(message.createErrorReply(QDBusError::UnknownProperty, name));
            return true;
        }
        return false;
    }

  private:
    QHash<QString, QString> properties_;
    bool silent_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QHash<QString, QString> properties;
    bool silent = false;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        if (arg == QLatin1String("--silent"))
            silent = true;
        else
            properties.insert(arg.section(QLatin1Char('='), 0, 0),
                              arg.section(QLatin1Char('='), 1));
    }
    Accounts accounts(properties, silent);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Accounts"), &accounts,
                                   QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Accounts"))) {
        std::fprintf(stderr, "accounts-service: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return QCoreApplication::exec();
}
