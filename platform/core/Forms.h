// The application object and the form base class the windows derive from:
// creation, show and close events, border styles, modal results.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <utility>

class QEventLoop;

enum TModalResult : int32_t {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

enum class TCloseAction { caNone, caHide, caFree, caMinimize };

enum class TPosition { poDesigned, poScreenCenter, poOwnerFormCenter };

class TForm : public QWidget
{
    Q_OBJECT
public:
    // owner: the window this one is centred on with poOwnerFormCenter and
    // stays in front of; the form is always a top-level window.
    explicit TForm(QWidget *owner = nullptr);

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption) { setWindowTitle(caption); }

    // The border style also decides whether the window system may resize or
    // maximise the window: only bsSizeable and bsSizeToolWin let it, every
    // other style keeps the form at the size it gives itself.
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle style);

    // Whether the window keeps the size the form gives it, with no maximise.
    // Set by the border style; a window that draws its own frame on a
    // borderless one and still resizes sets it false after the style.
    bool SizeFixed() const { return m_sizeFixed; }
    void SetSizeFixed(bool fixed);

    TPosition Position() const { return m_position; }
    void SetPosition(TPosition position) { m_position = position; }

    void SetClientSize(int width, int height);
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }

    // Setting a result other than mrNone while ShowModal runs closes the form
    // through its close path; the result is what ShowModal returns.
    int32_t ModalResult() const { return m_modalResult; }
    void SetModalResult(int32_t result);
    int32_t ShowModal();
    bool IsModal() const { return m_modalLoop != nullptr; }

    // Closes through CloseQuery and DoClose; a modal form gets mrCancel.
    void Close();

    // Runs DoCreate once, after the whole object, derived parts included,
    // has been built. NewForm and TApplication::CreateForm call it.
    void AfterConstruction();

protected:
    // The form events. DoShow runs on each show, before the window appears;
    // an exception it lets out is shown in the application's error box and
    // the window appears all the same.
    virtual void DoCreate() { }
    virtual void DoShow() { }
    virtual bool CloseQuery() { return true; }
    virtual void DoClose(TCloseAction &action) { Q_UNUSED(action); }

    // The form is placed and DoShow runs here, before the window appears
    // (not on a restore); a box that DoShow opens centres on the place the
    // form is about to take.
    void setVisible(bool visible) override;
    // A form that is shown becomes the active window, with or without a
    // window manager.
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Alt+F4 asks the form to close, as the window manager's own binding
    // does; without one, nothing else would.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applySizeHints();
    void place();

    // The close path shared by Close, the window system's close and the end
    // of a modal run; false when the form stays open.
    bool closeForm();

    TBorderStyle m_borderStyle = TBorderStyle::bsSizeable;
    bool m_sizeFixed = false;
    TPosition m_position = TPosition::poDesigned;
    QPointer<QWidget> m_owner;
    int32_t m_modalResult = mrNone;
    QEventLoop *m_modalLoop = nullptr;
    bool m_created = false;
    bool m_placed = false;
    bool m_closing = false;
};

template <class T, class... Args> T *NewForm(Args &&...args)
{
    T *form = new T(std::forward<Args>(args)...);
    form->AfterConstruction();
    return form;
}

class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    QString Title() const { return m_title; }
    void SetTitle(const QString &title);

    // Full path of the running program file.
    QString ExeName() const;

    // The first form created; closing it ends the message loop.
    QWidget *MainForm() const { return m_mainForm; }

    // args: what the form's constructor takes before its owner.
    template <class T, class... Args> void CreateForm(T *&ref, Args &&...args)
    {
        ref = NewForm<T>(std::forward<Args>(args)...);
        if (!m_mainForm)
            m_mainForm = ref;
    }

    // Shows the main form and runs the message loop until it closes.
    int Run();

    // Minimises every window of the application.
    void Minimize();

    // Handles the events waiting in the queue, timers due included.
    void ProcessMessages();

    // The general error box: the message under the application title.
    void ShowException(const std::exception &e);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    QString m_title;
    QPointer<QWidget> m_mainForm;
};

// The one application object, set while it exists.
extern TApplication *Application;

// The installed family that draws a family the windows are designed in
// ("宋体", "SimSun": WenQuanYi Zen Hei), for a QFont to ask for by its
// installed name: Qt matches a family it does not know only after asking
// fontconfig for its fallbacks, a sort of every installed font, for each
// script and style drawn. Any other family, and a design family none of
// whose stand-ins is installed, comes back as it is (Qt's substitution and
// fallbacks then pick the font). Needs the application object.
QString InstalledFamily(const QString &designFamily);
