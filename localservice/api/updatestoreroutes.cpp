// The update file store: manifests, version folders and hotfixes, read from the
// store's folder below "/client/classroom-pc/" (the "debug/" form included).
// No sign-in: the client reads it before anyone signs in, as the updater does.

#include "localservice/api/apicontext.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace LocalService {

namespace {
constexpr size_t kChunkBytes = 64 * 1024;
} // namespace

void registerUpdateStoreRoutes(ApiContext& api)
{
    api.server.Get(R"(/client/classroom-pc/(.+))", [&api](const httplib::Request& request,
                                                        httplib::Response& response) {
        if (!publishedFetch(api, request, response))
            return;
        const QString path = api.state.updateStore().filePath(QString::fromStdString(request.matches[1].str()));
        std::shared_ptr<std::FILE> file;
        if (!path.isEmpty())
            file.reset(std::fopen(QFile::encodeName(path).constData(), "rb"), &std::fclose);
        if (!file) {
            response.status = 404;
            return;
        }
        const qint64 size = QFileInfo(path).size();
        response.set_content_provider(
            size_t(size), "application/octet-stream",
            [file](size_t offset, size_t length, httplib::DataSink& sink) {
                char buffer[kChunkBytes];
                if (std::fseek(file.get(), long(offset), SEEK_SET) != 0)
                    return false;
                const size_t read = std::fread(buffer, 1, std::min(length, sizeof(buffer)), file.get());
                return read > 0 && sink.write(buffer, read);
            });
    });
}

} // namespace LocalService
