#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <QWidget>

#include "tests/support/imagecompare.h"

// Helpers for the dialog and window tests: a settings store of their own, pictures of the dialogs
// and drops.
namespace dialogtesting {

// Points the program's default settings store at a fresh temporary folder, under the names the
// main window uses. Keep the object alive for as long as the test reads or writes settings.
class ScratchSettings
{
public:
    ScratchSettings()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("Keyharbor"));
        QCoreApplication::setApplicationName(QStringLiteral("Tunelark"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("user"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath("system"));
    }

    bool isValid() const { return dir.isValid(); }

private:
    QTemporaryDir dir;
};

// The child of that object name; a test that looks for a missing one stops at once.
template <typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// A form as a table of properties: the columns, one row per property of a named object, and the
// check of the current row, where the dialog's own object name stands for the dialog itself.
inline void propertyColumns()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
}

inline void propertyRow(const char *object, const char *property, const QVariant &expected)
{
    QTest::addRow("%s %s", object, property) << QString::fromLatin1(object) << QString::fromLatin1(property)
                                             << expected;
}

inline void compareProperty(QObject *dialog)
{
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    QObject *found = object == dialog->objectName() ? dialog : dialog->findChild<QObject *>(object);
    QVERIFY2(found, qPrintable(object));
    QVariant actual = found->property(property.toLatin1());
    // Enums and flags come back as their own types; the table states them as numbers.
    if (expected.typeId() == QMetaType::Int)
        actual = actual.toInt();
    QCOMPARE(actual, expected);
}

// Whether the widget's window icon is the compiled-in window icon.
inline bool hasWindowIcon(const QWidget &widget)
{
    return fixture::iconShows(widget.windowIcon(), QStringLiteral(":/images/Crystal_Clear_app_kscd.png"));
}

// Grabs the widget as the user would see it. When TUNELARK_GRAB_DIR names a folder, the picture
// is also saved there as name.png, so that a person can look at it.
inline QImage grab(QWidget *widget, const QString &name)
{
    widget->ensurePolished();
    const QImage image = widget->grab().toImage();
    const QString folder = qEnvironmentVariable("TUNELARK_GRAB_DIR");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        image.save(QDir(folder).filePath(name + QLatin1String(".png")));
    return image;
}

// The first of the window's visible leaf widgets (texts, fields, buttons) that its picture does not
// show whole where the widget lies, as the widget paints itself over what the picture holds at its
// top left corner: one hidden under another, cut at the window's edge, or never painted. Empty
// when the picture shows every one of them.
inline QString firstWidgetNotShown(QWidget *window, const QImage &shown)
{
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window) || !widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty())
            continue;
        const QString name =
            QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
        const QRect place(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (!shown.rect().contains(place))
            return name;
        QImage own(place.size(), QImage::Format_ARGB32_Premultiplied);
        own.fill(shown.pixel(place.topLeft()));
        widget->render(&own, QPoint(), QRegion(), QWidget::DrawChildren);
        if (!fixture::samePicture(shown.copy(place), own))
            return name;
    }
    return QString();
}

// A drop as the window system delivers it: the drag enters the view, then drops. Qt hands the
// drop to the widget that took the drag on entering, so the enter is needed. True when taken.
inline bool dropAt(QWidget *viewport, const QPoint &at, const QMimeData *data, Qt::DropAction action)
{
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(action);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(action);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted();
}

} // namespace dialogtesting
