// The chat's sensitive-word list: a short one, a word a line, UTF-8.

#include "localservice/api/apicontext.h"

namespace LocalService {

namespace {

const char* const kSensitiveWords = "spamlink\n"
                                    "freecoins\n"
                                    "外挂\n"
                                    "刷屏\n"
                                    "代写作业\n";

} // namespace

void registerChatRoutes(ApiContext& api)
{
    api.server.Get("/client/sensi_words.txt", [&api](const httplib::Request& request, httplib::Response& response) {
        if (!publishedFetch(api, request, response))
            return;
        response.set_content(kSensitiveWords, "text/plain; charset=utf-8");
    });
}

} // namespace LocalService
