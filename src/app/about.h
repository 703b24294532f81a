#pragma once
// The information dialog of the menu entry "Info": product, version, maker, terms of business and licence.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class Tfrm_About : public QDialog {
    Q_OBJECT
public:
    // versionLabel: the splash window's version label, whose text the dialog shows.
    explicit Tfrm_About(const QLabel *versionLabel, QWidget *parent = nullptr);

    void FormShow();
    void btn_AGBClick();
    void btn_LizenzClick();
    void btn_ImportClick() { accept(); }

    QLabel *Label3 = nullptr;
    QPlainTextEdit *mem_AGB = nullptr;
    QPlainTextEdit *mem_Lizenz = nullptr;
    QPushButton *btn_Import = nullptr;
    QPushButton *btn_AGB = nullptr;
    QPushButton *btn_Lizenz = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    const QLabel *m_versionLabel;
};
