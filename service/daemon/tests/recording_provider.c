/* Stands for an OpenSSL provider module that a caller's configuration file
 * names: loaded, it leaves "<its own path>.ran" beside itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

__attribute__((constructor)) static void recordLoading(void)
{
    Dl_info info;
    char path[4096];
    if (!dladdr((void *)&recordLoading, &info) || !info.dli_fname)
        return;
    snprintf(path, sizeof path, "%s.ran", info.dli_fname);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

/* Refuses to provide anything: having run is all it records. */
int OSSL_provider_init(const void *handle, const void *in, const void **out, void **context)
{
    (void)handle;
    (void)in;
    (void)out;
    (void)context;
    return 0;
}
