// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QString>

#include "net/deadline.h"

namespace pelmora {

class CurlEasy;

// Posts files one per request as multipart/form-data, the file in the field "file" under its
// own name. http and https only; https peers are always verified. Not for concurrent use.
class HttpFileUploader final
{
public:
    // caFile empty: the system's CA store. Each post must complete within deadline for its size.
    explicit HttpFileUploader(QString url, QString caFile = {}, TransferDeadline deadline = {});
    ~HttpFileUploader();
    HttpFileUploader(const HttpFileUploader &) = delete;
    HttpFileUploader &operator=(const HttpFileUploader &) = delete;

    // Throws NetError when the post does not complete or the reply status is not 2xx;
    // the reply text is otherwise ignored.
    void postFile(const QString &localPath);

private:
    QString m_url;
    TransferDeadline m_deadline;
    std::unique_ptr<CurlEasy> m_easy;
};

} // namespace pelmora
