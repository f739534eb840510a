/*
 * Loads embedded QML files into a QQuickWidget and gives C++ access to the items in them by object
 * name. The constructor prepares the engine before a source is set, setSource loads and times the
 * file and wires its tooltip items to the helper, and the method and property calls look their
 * target up afresh each time. Those calls find nothing until a source has loaded.
 */
#pragma once

#include "base/logfront.h"
#include "kevrin/common/qml/qmlhelper.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGenericArgument>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWidget>
#include <QUrl>

namespace VX {

// Left undefined, so only the specialization below can be used.
template <typename View, typename Parent>
class QmlView;

// Turns a QQuickWidget into a view over the embedded QML folder ":/Qml/".
template <>
class QmlView<QQuickWidget, QWidget> : public QQuickWidget {
public:
    // The helper's parent is this widget, through which it maps tooltip positions. Import path,
    // context property and warning handler are in place before setSource, because QML resolves
    // names and reports errors while loading.
    explicit QmlView(QWidget* parent = nullptr)
        : QQuickWidget(parent)
        , m_helper(new QmlHelper(this))
    {
        if (QQmlEngine* eng = engine()) {
            eng->addImportPath(QStringLiteral(":/Qml/"));
            if (QQmlContext* context = eng->rootContext())
                context->setContextProperty(QStringLiteral("helper"), m_helper);
            QObject::connect(eng, &QQmlEngine::warnings, this,
                             [this](const QList<QQmlError>& errors) { logWarnings(errors); });
        }
    }

    void setSource(const QString& name)
    {
        QElapsedTimer timer;
        timer.start();
        QQuickWidget::setSource(QUrl(QStringLiteral("qrc:///Qml/") + name, QUrl::TolerantMode));
        const QString file = sourceFileName();
        const qint64 elapsed = timer.elapsed();
        VXLOG_INFO(QString::asprintf("[Qml] Loading '%s': %lldms", file.toUtf8().constData(),
                                     static_cast<long long>(elapsed)));
        // A failed load leaves no root object, hence no tooltips to wire.
        if (QQuickItem* root = rootObject()) {
            const QList<QQuickItem*> items =
                root->findChildren<QQuickItem*>(QStringLiteral("_tooltip_"));
            for (QQuickItem* item : items) {
                // QQuickItem has no such signals in C++, so they are matched by name at run time.
                QObject::connect(item, SIGNAL(tooltipAboutToShow()), m_helper,
                                 SLOT(onTooltipAboutToShow()));
                QObject::connect(item, SIGNAL(tooltipAboutToHide()), m_helper,
                                 SLOT(onTooltipAboutToHide()));
            }
        }
    }

    // False means that no item has that name or that the call could not be made. An argument
    // without a name ends the list, so unused ones keep their defaults.
    bool invokeQmlMethod(const QString& objectName, const char* method,
                         QGenericArgument val0 = QGenericArgument(nullptr),
                         QGenericArgument val1 = QGenericArgument(),
                         QGenericArgument val2 = QGenericArgument(),
                         QGenericArgument val3 = QGenericArgument(),
                         QGenericArgument val4 = QGenericArgument(),
                         QGenericArgument val5 = QGenericArgument(),
                         QGenericArgument val6 = QGenericArgument(),
                         QGenericArgument val7 = QGenericArgument(),
                         QGenericArgument val8 = QGenericArgument(),
                         QGenericArgument val9 = QGenericArgument())
    {
        QObject* item = findQmlItem(objectName);
        if (!item)
            return false;
        return QMetaObject::invokeMethod(item, method, Qt::AutoConnection, val0, val1, val2, val3,
                                         val4, val5, val6, val7, val8, val9);
    }

    void setQmlProperty(const QString& objectName, const QString& property, const QVariant& value)
    {
        // Unlike in invokeQmlMethod, a missing item goes unreported.
        if (QObject* item = findQmlItem(objectName))
            QQmlProperty::write(item, property, value);
    }

    QmlHelper* helper() const { return m_helper; }

    // The root item for "RootObject", else the first item below the root with that name.
    QObject* findQmlItem(const QString& objectName) const
    {
        QQuickItem* root = rootObject();
        if (!root)
            return nullptr;
        if (objectName == QLatin1String("RootObject"))
            return root;
        return root->findChild<QObject*>(objectName);
    }

protected:
    QmlHelper* m_helper = nullptr;

private:
    QString sourceFileName() const
    {
        return QFileInfo(source().path(QUrl::FullyDecoded)).fileName();
    }

    void logWarnings(const QList<QQmlError>& errors)
    {
        const QString file = sourceFileName();
        for (const QQmlError& error : errors) {
            VXLOG_INFO(QString::asprintf("[Qml] Warning '%s': %s", file.toUtf8().constData(),
                                         error.toString().toUtf8().constData()));
        }
    }
};

} // namespace VX
