/*
 * Builds two network namespaces, each kept alive by a forked child that unshared it and then
 * sleeps, and joins them with a veth pair placed by the children's pids. The constructor gives the
 * ends addresses and brings them up through nsenter. Any failure leaves m_ready false with a
 * reason in m_why. AsClient and ListenAsPeer move the calling thread into a namespace with setns
 * and back through the descriptor of its own namespace, opened first. Cut takes the peer's end
 * down, and the destructor kills and reaps the holders.
 */
#include "CuttableLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Link-local addresses: they never leave the cable, and the cable lies
// between our own two namespaces.
const char* const CuttableLink::CLIENT_ADDRESS = "169.254.29.1";
const char* const CuttableLink::PEER_ADDRESS = "169.254.29.2";

namespace
{
const char CLIENT_END[] = "vq-client";
const char PEER_END[] = "vq-peer";
}

CuttableLink::CuttableLink()
{
    // setns acts on the calling thread, so the thread's own namespace is the one to return to.
    m_ownNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_ownNamespace < 0)
    {
        m_why = std::string("this thread's network namespace cannot be opened: ") + std::strerror(errno);
        return;
    }
    m_client = HoldNamespace();
    // The peer is only made after the client succeeded, and both must be child pids before the
    // cable is laid.
    m_peer = m_client > 0 ? HoldNamespace() : -1;
    if (m_client <= 0 || m_peer <= 0)
        return;
    // "netns <pid>" puts each end straight into the namespace held by that process.
    const std::string cable = "ip link add " + std::string(CLIENT_END) + " netns " + std::to_string(m_client) +
                              " type veth peer name " + PEER_END + " netns " + std::to_string(m_peer);
    if (std::system((cable + " >/dev/null 2>&1").c_str()) != 0)
    {
        m_why = "the virtual cable cannot be made (" + cable + ")";
        return;
    }
    // A /30 leaves .1 and .2 as its only host addresses, so each end reaches the other directly.
    // The chain stops at the first failed step, whose command RunIn has stored in m_why.
    m_ready = RunIn(m_client, std::string("ip addr add ") + CLIENT_ADDRESS + "/30 dev " + CLIENT_END) &&
              RunIn(m_client, std::string("ip link set ") + CLIENT_END + " up") &&
              RunIn(m_peer, std::string("ip addr add ") + PEER_ADDRESS + "/30 dev " + PEER_END) &&
              RunIn(m_peer, std::string("ip link set ") + PEER_END + " up");
}

CuttableLink::~CuttableLink()
{
    for (pid_t holder : {m_client, m_peer})
    {
        if (holder > 0)
        {
            kill(holder, SIGKILL);
            // Reaping the killed holder keeps no zombie behind.
            waitpid(holder, nullptr, 0);
        }
    }
    if (m_ownNamespace >= 0)
        close(m_ownNamespace);
}

pid_t CuttableLink::HoldNamespace()
{
    int ready[2];
    if (pipe(ready) != 0)
    {
        m_why = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    const pid_t holder = fork();
    if (holder == 0)
    {
        // Ends with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The child reports whether unshare worked as one byte over the pipe.
        const char answer = unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1 || answer != 'y')
            _exit(1);
        for (;;)
            pause();
    }
    // Once the parent's write end is closed, a child that dies without writing makes read return
    // 0, which counts as failure.
    close(ready[1]);
    char answer = 'n';
    // A failed fork gives -1 and skips the read.
    const bool made = holder > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    if (!made)
    {
        m_why = "no network namespace can be made here (it needs root)";
        if (holder > 0)
        {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        return -1;
    }
    return holder;
}

bool CuttableLink::RunIn(pid_t holder, const std::string& command)
{
    // nsenter -n runs the command in the holder's network namespace; output is discarded and only
    // the exit status counts.
    const std::string line = "nsenter -t " + std::to_string(holder) + " -n " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) == 0)
        return true;
    m_why = "failed: " + command;
    return false;
}

bool CuttableLink::Enter(pid_t holder)
{
    const std::string path = "/proc/" + std::to_string(holder) + "/ns/net";
    const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0)
        return false;
    const bool entered = setns(target, CLONE_NEWNET) == 0;
    close(target);
    return entered;
}

bool CuttableLink::AsClient(const std::function<void()>& work)
{
    if (!m_ready || !Enter(m_client))
        return false;
    // Even when work has run, failing to return to the thread's own namespace is reported as
    // false.
    work();
    return setns(m_ownNamespace, CLONE_NEWNET) == 0;
}

int CuttableLink::ListenAsPeer(int* port)
{
    if (!m_ready || !Enter(m_peer))
        return -1;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, PEER_ADDRESS, &address.sin_addr);
    socklen_t length = sizeof address;
    // The address was zeroed, so the port is 0 and the kernel picks one; getsockname then reads it
    // back.
    if (listener >= 0 &&
        (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4) != 0 ||
         getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0))
    {
        close(listener);
        listener = -1;
    }
    // The socket stays in the peer's namespace after the thread leaves. If the thread cannot get
    // back, the socket is closed and -1 returned.
    if (setns(m_ownNamespace, CLONE_NEWNET) != 0 && listener >= 0)
    {
        close(listener);
        listener = -1;
    }
    if (listener >= 0 && port != nullptr)
        *port = ntohs(address.sin_port);
    return listener;
}

bool CuttableLink::Cut()
{
    return RunIn(m_peer, std::string("ip link set ") + PEER_END + " down");
}
