#pragma once
// "Druckvorschau": the pages of a print, one at a time, drawn when they are shown, so a preview of any size holds
// one page in memory. Its pages are those counted for the report's own page; "Drucken" prints them.
#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

namespace report {
class Druck;
}

class Druckvorschau : public QDialog {
    Q_OBJECT
public:
    // The pages of the print must be counted.
    Druckvorschau(std::shared_ptr<report::Druck> druck, QWidget *parent = nullptr);
    ~Druckvorschau() override;

    // Runs on "Drucken"; the preview closes when it returns true (the print was made).
    std::function<bool()> drucken;

    int seite() const { return m_seite; }
    void zeigen(int seite);

    QPushButton *btn_Drucken = nullptr;
    QPushButton *btn_ErsteSeite = nullptr;
    QPushButton *btn_VorigeSeite = nullptr;
    QPushButton *btn_NaechsteSeite = nullptr;
    QPushButton *btn_LetzteSeite = nullptr;
    QSpinBox *spn_Seite = nullptr;
    QLabel *lbl_Seiten = nullptr;
    QComboBox *cmb_Zoom = nullptr;
    QScrollArea *scr_Seite = nullptr;
    QLabel *img_Seite = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void malen();

    std::shared_ptr<report::Druck> m_druck;
    int m_seite = 0;
};
