#pragma once

// What the application's secret storage answers: the success records carry
// the key or the secret read, the error records the secret or key that failed.

#include <QtGlobal>

namespace VumoUILib {
namespace secretstorage {

template <typename ID>
struct StoreSuccess
{
    ID id;
};

template <typename ID>
struct UpdateSuccess
{
    ID id;
};

template <typename Secret>
struct FetchSuccess
{
    Secret secret;
};

template <typename Secret>
struct StoreError
{
    Secret secret;
    qint32 code = 0;
};

template <typename Secret>
struct UpdateError
{
    Secret secret;
    qint32 code = 0;
};

template <typename ID>
struct FetchError
{
    ID id;
    qint32 code = 0;
};

} // namespace secretstorage
} // namespace VumoUILib
