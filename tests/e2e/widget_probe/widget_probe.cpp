// Loaded into the program under test through QT_QPA_GENERIC_PLUGINS, this writes where each
// named widget of its windows stands, so that the end-to-end test clicks a control it found by
// its objectName instead of at offsets worked out from layout constants. It only reads: the
// clicks and keys still come from outside, through the X server, as a person's would.

#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>

namespace {

// Every visible named widget, one per line: "objectName x y width height", in the coordinates
// of its top-level window. Written whole to a new file that then takes the old one's place, so
// a reader never sees half of it.
class WidgetProbe : public QObject {
public:
    explicit WidgetProbe(const QString &path) : m_path(path) {
        connect(&m_timer, &QTimer::timeout, this, &WidgetProbe::write);
        m_timer.start(200);
    }

private:
    void write() {
        QByteArray lines;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            for (const QWidget *widget : window->findChildren<QWidget *>()) {
                if (widget->objectName().isEmpty() || !widget->isVisible())
                    continue;
                const QPoint at = widget->mapTo(window, QPoint(0, 0));
                lines += widget->objectName().toUtf8() + ' ' + QByteArray::number(at.x()) + ' ' +
                         QByteArray::number(at.y()) + ' ' + QByteArray::number(widget->width()) +
                         ' ' + QByteArray::number(widget->height()) + '\n';
            }
        }
        QFile file(m_path + QStringLiteral(".new"));
        if (!file.open(QIODevice::WriteOnly) || file.write(lines) != lines.size())
            return;
        file.close();
        QFile::remove(m_path);
        file.rename(m_path);
    }

    QString m_path;
    QTimer m_timer;
};

} // namespace

class WidgetProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "widget_probe.json")

public:
    QObject *create(const QString &, const QString &) override {
        const QString path = qEnvironmentVariable("VORL_E2E_WIDGETS");
        return path.isEmpty() ? nullptr : new WidgetProbe(path);
    }
};

#include "widget_probe.moc"
