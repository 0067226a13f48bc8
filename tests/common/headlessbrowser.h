#pragma once
// Debian's chromium in headless mode, driven through its DevTools protocol over a WebSocket:
// opens a page in a window of a chosen size and language, evaluates script in it, waits for
// what it shows, and takes screenshots. (A page that holds a live stream open never lets
// --dump-dom settle, so the tests read the DOM this way.)

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

class HeadlessBrowser
{
public:
    ~HeadlessBrowser()
    {
        // Closed as a person closes it, so that its helpers leave the profile folder first.
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            call(QStringLiteral("Browser.close"), {});
        if (!m_browser.waitForFinished(5000))
            m_browser.kill();
        m_browser.waitForFinished(5000);
        m_socket.close();
    }

    static QString program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("chromium"));
    }

    bool start()
    {
        m_browser.setProcessChannelMode(QProcess::SeparateChannels);
        m_browser.start(program(), {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                                    QStringLiteral("--no-first-run"), QStringLiteral("--remote-debugging-port=0"),
                                    QStringLiteral("--user-data-dir=") + m_profile.path(), QStringLiteral("about:blank")});
        if (!m_browser.waitForStarted(10000))
            return fail(QStringLiteral("chromium does not start"));
        static const QRegularExpression listening(QStringLiteral("DevTools listening on (ws://\\S+)"));
        QString said;
        QRegularExpressionMatch match;
        if (!QTest::qWaitFor([&] {
                said += QString::fromUtf8(m_browser.readAllStandardError());
                match = listening.match(said);
                return match.hasMatch();
            }, 30000))
            return fail(QStringLiteral("chromium names no DevTools address: ") + said.right(400));
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("id")))
                m_answers.insert(message.value(QStringLiteral("id")).toInt(), message);
        });
        m_socket.open(QUrl(match.captured(1)));
        return QTest::qWaitFor([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000)
               || fail(QStringLiteral("cannot reach chromium's DevTools"));
    }

    // A new tab of `width` x `height` that prefers `language`, showing `url`.
    bool open(const QString &url, int width = 1920, int height = 1080, const QString &language = QStringLiteral("en-US"))
    {
        const QJsonObject target = call(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), QStringLiteral("about:blank")}});
        const QString targetId = target.value(QStringLiteral("targetId")).toString();
        m_session = call(QStringLiteral("Target.attachToTarget"), {{QStringLiteral("targetId"), targetId}, {QStringLiteral("flatten"), true}})
                        .value(QStringLiteral("sessionId")).toString();
        if (m_session.isEmpty())
            return fail(QStringLiteral("cannot open a tab"));
        call(QStringLiteral("Emulation.setDeviceMetricsOverride"), {{QStringLiteral("width"), width}, {QStringLiteral("height"), height},
                                                                    {QStringLiteral("deviceScaleFactor"), 1}, {QStringLiteral("mobile"), false}});
        call(QStringLiteral("Emulation.setUserAgentOverride"), {{QStringLiteral("userAgent"), QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) HeadlessTest")},
                                                                {QStringLiteral("acceptLanguage"), language}});
        call(QStringLiteral("Page.enable"), {});
        return !call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}).contains(QStringLiteral("errorText"))
               || fail(QStringLiteral("cannot load ") + url);
    }

    // The value of a script expression in the page (promises awaited).
    QJsonValue evaluate(const QString &expression)
    {
        return call(QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), expression},
                                                         {QStringLiteral("returnByValue"), true},
                                                         {QStringLiteral("awaitPromise"), true}})
            .value(QStringLiteral("result")).toObject().value(QStringLiteral("value"));
    }

    // Waits until the expression is true in the page; how long it took (-1: it never was).
    qint64 waitFor(const QString &expression, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        const bool seen = QTest::qWaitFor([&] { return evaluate(expression).toBool(); }, timeoutMs);
        return seen ? clock.elapsed() : -1;
    }

    QString text(const QString &selector)
    {
        return evaluate(QStringLiteral("(document.querySelector(%1) || {}).textContent || ''").arg(quoted(selector))).toString();
    }

    QByteArray screenshot()
    {
        return QByteArray::fromBase64(call(QStringLiteral("Page.captureScreenshot"), {{QStringLiteral("format"), QStringLiteral("png")}})
                                          .value(QStringLiteral("data")).toString().toLatin1());
    }

    QString error() const { return m_error; }

    static QString quoted(const QString &text)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

private:
    QJsonObject call(const QString &method, const QJsonObject &params)
    {
        const int id = ++m_lastId;
        QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
        if (!m_session.isEmpty() && !method.startsWith(QLatin1StringView("Target.")) && !method.startsWith(QLatin1StringView("Browser.")))
            message.insert(QStringLiteral("sessionId"), m_session);
        m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
        if (!QTest::qWaitFor([&] { return m_answers.contains(id) || m_socket.state() != QAbstractSocket::ConnectedState; }, 20000)
            || !m_answers.contains(id))
            return {};
        return m_answers.take(id).value(QStringLiteral("result")).toObject();
    }

    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    QTemporaryDir m_profile;
    QProcess m_browser;
    QWebSocket m_socket;
    QMap<int, QJsonObject> m_answers;
    QString m_session;
    int m_lastId = 0;
    QString m_error;
};
