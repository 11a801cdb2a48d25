// Test helper: one process taking part in the single-instance protocol.
//   mirla-instance-probe NAME primary      become primary, print READY, then
//                                         one "ARG <text>" line per hand-over
//   mirla-instance-probe NAME start [ARG]  run Start(ARG) and print the role
#include "platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 64;
    auto instance = SingleInstance::Create(argv[1]);
    std::string arg = argc > 3 ? argv[3] : "";
    SingleInstance::Role role = instance->Start(arg);
    if (std::strcmp(argv[2], "start") == 0) {
        const char* names[] = {"PRIMARY", "HANDEDOVER", "FAILED"};
        std::printf("%s %s\n", names[int(role)], instance->LastError().c_str());
        return 0;
    }
    if (role != SingleInstance::Role::Primary)
        return 2;
    QCoreApplication app(argc, argv);
    if (!instance->Listen()) {
        std::printf("NOLISTEN %s\n", instance->LastError().c_str());
        return 3;
    }
    QObject::connect(instance.get(), &SingleInstance::ArgumentReceived, [](const std::string& a) {
        std::printf("ARG %s\n", a.c_str());
        std::fflush(stdout);
    });
    std::printf("READY %s\n", instance->SocketPath().c_str());
    std::fflush(stdout);
    return app.exec();
}
