#include "platform/passwordfield.h"

#include <QLineEdit>

namespace ui {

void makePasswordField(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // The style sheet's property reaches the field whatever style the program has set; 42 is "*".
    edit->setStyleSheet(edit->styleSheet() + QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

} // namespace ui
