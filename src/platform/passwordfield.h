#pragma once
// Password fields: every character shows as "*", whatever a style would draw in its place (Fusion draws "●").
class QLineEdit;

namespace ui {

// Hides the text of the field behind "*".
void makePasswordField(QLineEdit *edit);

} // namespace ui
