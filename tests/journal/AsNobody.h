// Runs a check as the user nobody with the group nogroup, in a child
// process: 0 when it held, 1 when not, 2 when the child could not become
// nobody. The caller runs as root.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

template <typename Body> int asNobody(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const passwd *nobody = ::getpwnam("nobody");
        const group *nogroup = ::getgrnam("nogroup");
        if (!nobody || !nogroup || ::setgroups(0, nullptr) != 0 || ::setgid(nogroup->gr_gid) != 0
            || ::setuid(nobody->pw_uid) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
