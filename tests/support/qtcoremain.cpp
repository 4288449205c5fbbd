// Entry of the tests of a library without windows that runs work on threads
// of its own: one core application for the whole run, made on the main
// thread first, as the program makes it. Qt takes the first thread that
// makes an object for its main thread, and a worker must not be that one.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
