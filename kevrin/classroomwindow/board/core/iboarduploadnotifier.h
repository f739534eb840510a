#pragma once

#include <QString>

namespace VX {

// A board item waiting for the upload of its file: the scene gives it an upload id and
// hands it the address once the upload succeeded.
class IBoardUploadNotifier {
public:
    virtual ~IBoardUploadNotifier() = default;
    virtual int uploadId() const = 0;
    virtual void setUploadId(int id) = 0;
    virtual void uploadSucceeded(const QString& url) = 0;
};

} // namespace VX
