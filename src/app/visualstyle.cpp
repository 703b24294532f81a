/*
 * Builds the program's look from three layers: a proxy over Qt's Fusion style for metrics and
 * hints, a palette for the colours, and an application-wide style sheet for borders, padding and
 * the colours of single controls. Installing the look by name puts all three on the application in
 * one go. The layers share colours by value only, so a colour changed in one has to be followed up
 * in the others.
 */
#include "app/visualstyle.h"

#include <QApplication>
#include <QStyleFactory>

namespace {
// The same blue as #0078d7 in the style sheet below: 120 is 0x78 and 215 is 0xd7. A new accent has
// to be entered in both places.
const QColor kAccent(0, 120, 215);
const QColor kText(26, 26, 26);
} // namespace

ClearDayStyle::ClearDayStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    // Lets code that holds only a QStyle pointer tell this style by its name.
    setObjectName(styleName());
}

QPalette ClearDayStyle::clearDayPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(243, 243, 243));
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(246, 249, 252));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, kText);
    p.setColor(QPalette::PlaceholderText, QColor(120, 120, 120));
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::Button, QColor(229, 229, 229));
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(235, 235, 235));
    p.setColor(QPalette::Mid, QColor(204, 204, 204));
    p.setColor(QPalette::Dark, QColor(173, 173, 173));
    p.setColor(QPalette::Shadow, QColor(120, 120, 120));
    p.setColor(QPalette::Highlight, kAccent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, kAccent);
    p.setColor(QPalette::LinkVisited, QColor(0, 90, 158));
    // setColor without a group writes the active, inactive and disabled groups alike. The disabled
    // colours therefore have to come after the general ones, which would otherwise overwrite them.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(160, 160, 160));
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(240, 240, 240));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(236, 236, 236));
    return p;
}

int ClearDayStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ButtonMargin:
        return 10;
    case PM_DefaultFrameWidth:
        return 1;
    case PM_ScrollBarExtent:
        return 14;
    // Everything not listed must go on to the proxy, which asks Fusion; a fixed number here would
    // upset unrelated controls.
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

// Answers two hints itself and passes the rest on to Fusion.
int ClearDayStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                             QStyleHintReturn *returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    // Password fields show "*" for each character. The fields ask for it in their own style sheet too, but beside
    // the program's style sheet Qt takes the style's character ("●") for the field shown.
    if (hint == SH_LineEdit_PasswordCharacter)
        return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

namespace visualstyle {

QStringList names()
{
    return {ClearDayStyle::styleName()};
}

// The name must match exactly, including case and blanks. It is checked before anything is
// touched, so a refused name leaves style, palette and style sheet as they were.
bool set(const QString &name)
{
    if (name != ClearDayStyle::styleName())
        return false;
    // QApplication takes ownership of the style and deletes the one it replaces, so the object is
    // made anew for each call and not freed here.
    auto *style = new ClearDayStyle;
    QApplication::setStyle(style);
    QApplication::setPalette(ClearDayStyle::clearDayPalette());
    // Replaces the whole application style sheet, so rules set there earlier are lost.
    qApp->setStyleSheet(QStringLiteral(
        "QPushButton { background: #e5e5e5; border: 1px solid #adadad; padding: 4px 14px; min-height: 18px; }"
        "QPushButton:hover { background: #e5f1fb; border-color: #0078d7; }"
        "QPushButton:pressed { background: #cce4f7; border-color: #005499; }"
        "QPushButton:disabled { color: #a0a0a0; border-color: #cccccc; }"
        "QPushButton:default { border: 2px solid #0078d7; }"
        // A rule with a background gives the entries of a drop-down list that background as their highlight as
        // well, white on white: the highlight keeps its own colours.
        "QLineEdit, QComboBox, QPlainTextEdit, QTextEdit { border: 1px solid #b4b4b4; padding: 2px; background: white; "
        "selection-background-color: #0078d7; selection-color: white; }"
        "QLineEdit:focus, QComboBox:focus { border-color: #0078d7; }"
        "QLineEdit:read-only { background: #f3f3f3; }"
        "QProgressBar { border: 1px solid #bcbcbc; background: #e6e6e6; text-align: center; }"
        "QProgressBar::chunk { background: #06b025; }"
        "QMenuBar { background: white; border-bottom: 1px solid #e5e5e5; }"
        "QMenuBar::item:selected { background: #e5f1fb; }"
        "QMenu { background: #f2f2f2; border: 1px solid #cccccc; }"
        "QMenu::item:selected { background: #91c9f7; color: black; }"
        "QTabBar::tab { background: #f0f0f0; border: 1px solid #d9d9d9; padding: 5px 12px; }"
        "QTabBar::tab:selected { background: white; border-bottom-color: white; }"
        "QHeaderView::section { background: white; border: none; border-right: 1px solid #e5e5e5;"
        " border-bottom: 1px solid #e5e5e5; padding: 3px 6px; }"));
    return true;
}

} // namespace visualstyle
