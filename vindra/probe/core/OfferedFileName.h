#pragma once

#include <QString>

// The file name a file dialog offers. File names compare with regard to case here, while the
// settings were written where they do not; when `name` (relative to `folder`, or absolute) does
// not exist but a file of its folder matches it without regard to case, that file's spelling
// is offered (the first in name order), keeping the folder part of `name` as given.
QString OfferedFileName(const QString& folder, const QString& name);
