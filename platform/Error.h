#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// Every failure of the platform layer and the module is one of these; the message names the
// value or file concerned and is what the standard error box shows.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace platform
