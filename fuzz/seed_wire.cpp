// Writes the wire seeds of fuzz/corpus/wire with the wire's own encoders (run from the top
// folder after a build; not part of the build):
//   g++ -std=c++20 -I. fuzz/seed_wire.cpp build/core/libzorv_core_link.a build/core/libzorv_core_bus.a \
//       build/core/libzorv_core_text.a build/platform/libzorv_platform.a -o /tmp/seed_wire && /tmp/seed_wire
// The first byte of each seed picks the interface (bit 0) and a Return's method (bits 1..).
#include "core/link/server_wire.h"
#include <fstream>
using namespace server_link;
static void Put(const char* name, unsigned char first, const std::vector<std::uint8_t>& m)
{
    std::ofstream out(std::string("fuzz/corpus/wire/") + name, std::ios::binary);
    out.put(static_cast<char>(first));
    out.write(reinterpret_cast<const char*>(m.data()), static_cast<std::streamsize>(m.size()));
}
int main()
{
    CallRequest send;
    send.method = Method::SendPack;
    send.channel = 12;
    send.kind = 16;
    send.frame = {0x00, 0x09, 0x3F, 0x3F, 0x01, 0x13, 0x00, 0x3A, 0x00, 0x20};
    std::vector<std::uint8_t> m;
    EncodeCall(7, ServerKind::Line, send, m);
    Put("call_sendpack", 0, m);
    CallRequest reg;
    reg.method = Method::Connect;
    reg.tag = "SOLLIX";
    EncodeCall(2, ServerKind::Line, reg, m);
    Put("call_connect", 0, m);
    CallRequest advise;
    advise.method = Method::Advise;
    advise.sinkInterface = kIidICommReceive;
    EncodeCall(1, ServerKind::Line, advise, m);
    Put("call_advise", 0, m);
    CallbackRequest cb;
    cb.cookie = 1;
    cb.channel = 12;
    cb.frame = {0x3F, 0x0F, 0x01, 0x13, 0x3F, 0x3F, 0x00, 0x1A, 0x00, 0x20};
    EncodeCallback(cb, m);
    Put("callback_receivepack", 0, m);
    CallbackRequest notify;
    notify.cookie = 2;
    notify.method = SinkMethod::Notify;
    notify.value = 1;
    EncodeCallback(notify, m);
    Put("callback_notify", 1, m);
    CallReply reply;
    reply.cookie = 3;
    Put("return_advise", static_cast<unsigned char>(11 << 1), EncodeReturn(1, Method::Advise, reply));
    Put("welcome", 0, EncodeWelcome(WelcomeBody{}));
    HelloBody hello;
    hello.classId = kClsidComm;
    hello.interfaceId = kIidICommSend;
    Put("hello", 0, EncodeHello(hello));
    Put("truncated", 0, std::vector<std::uint8_t>(m.begin(), m.begin() + 5));
    Put("ping", 0, EncodePing(9));
}
