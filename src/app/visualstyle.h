#pragma once
// The program's look: "Windows10 Clear Day", light surfaces, flat controls and the blue accent of the desktop.
#include <QPalette>
#include <QProxyStyle>
#include <QString>

class ClearDayStyle : public QProxyStyle {
    Q_OBJECT
public:
    ClearDayStyle();
    static QString styleName() { return QStringLiteral("Windows10 Clear Day"); }
    static QPalette clearDayPalette();

    QPalette standardPalette() const override { return clearDayPalette(); }
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

namespace visualstyle {

QStringList names();
// Installs the named style on the application; false (and nothing changed) when there is no such style.
bool set(const QString &name);

} // namespace visualstyle
