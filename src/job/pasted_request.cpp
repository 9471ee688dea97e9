// Stand-in until the parser lands: every text is a URL.
#include "job/pasted_request.h"

PastedRequest readPastedRequest(const QString &text) {
    PastedRequest request;
    request.url = text;
    return request;
}

bool isCredentialHeader(const QByteArray &name) {
    return name.compare("cookie", Qt::CaseInsensitive) == 0 ||
           name.compare("authorization", Qt::CaseInsensitive) == 0;
}
