// The main window on a temporary program directory, against a recording
// stand-in of the device libraries of the test's own, with the boxes
// answered by the test: for the journal's tests through the window.
#pragma once

#include "FakeDevices.h"
#include "WaitUntilIdle.h"

#include "issuing/Main.h"
#include "journal/Journal.h"
#include "platform/core/Dialogs.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharevar.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

class JournalWindowTest : public ::testing::Test
{
protected:
    struct Box
    {
        QString Text, Caption;
        uint32_t Type = 0;
    };

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppPath = m_dir.path();
        ActiveIniFile.clear();
        JournalConfig = {};
        JournalSector.reset();
        ReaderInfo.CommPort = 2;
        ReaderInfo.Baud = 115200;
        ReaderInfo.ReaderHandle = 0;
        SetMessageBoxHook([this](const TMessageBoxCall &call) -> int32_t {
            m_boxes.push_back({ call.Text, call.Caption, call.Type });
            if ((call.Type & MB_TYPEMASK) != MB_YESNO)
                return IDOK;
            if (m_answers.empty()) {
                ADD_FAILURE() << "an unexpected question: " << call.Text.toStdString();
                return IDNO;
            }
            const int32_t answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
        m_form = NewForm<TFrmMain>(ProcessContext(m_fake));
        m_form->show();
        PressPort(m_form);
        m_boxes.clear(); // the key file's absence at show
    }

    void TearDown() override
    {
        SetMessageBoxHook({});
        delete m_form;
        ReaderInfo.ReaderHandle = 0;
        // The next test starts on a connection of its own.
        JournalConfig.Enabled = false;
        RunJournal();
        JournalConfig = {};
    }

    // Presses 写卡 with the card number field and card serial given; returns
    // the boxes it showed.
    std::vector<Box> write(const QString &cardNumber, std::array<uint8_t, 4> serial, std::deque<int32_t> answers = {})
    {
        m_boxes.clear();
        m_answers = std::move(answers);
        m_fake.Serial = serial;
        m_form->Edit4->SetText(cardNumber);
        PressWrite(m_form);
        EXPECT_TRUE(m_answers.empty()) << "a question that was not asked";
        return m_boxes;
    }

    std::vector<TJournalRow> rows(std::optional<int32_t> number = std::nullopt)
    {
        return TCardJournal(JournalConnectionString(JournalConfig, AppPath)).Rows(number);
    }

    QTemporaryDir m_dir;
    FakeDevices m_fake; // outlives the window, which TearDown deletes
    QPointer<TFrmMain> m_form;
    std::vector<Box> m_boxes;
    std::deque<int32_t> m_answers;
};
