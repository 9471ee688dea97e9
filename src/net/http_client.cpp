#include "net/http_client.h"

#include <QNetworkAccessManager>

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

QCoro::Task<FetchResult> HttpClient::fetchText(const QString &) { co_return FetchResult{}; }
std::unique_ptr<QNetworkAccessManager> HttpClient::makeSegmentManager() const { return {}; }
QNetworkRequest HttpClient::makeRequest(const QUrl &url) const { return QNetworkRequest(url); }
QNetworkAccessManager &HttpClient::plainManager() { return *m_plain; }
