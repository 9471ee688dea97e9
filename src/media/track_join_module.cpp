#include "media/track_join_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

TrackJoinModule load() {
    const QString path = trackJoinModulePath();
    if (!QDir::isAbsolutePath(path))
        return {nullptr, QStringLiteral("the program's own folder is unknown")};
    const QByteArray file = QFile::encodeName(path);
    // RTLD_NOW: a symbol missing from FFmpeg's libraries fails the load here, with its name,
    // rather than a join half-way. RTLD_LOCAL: FFmpeg's symbols stay the module's.
    void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {nullptr, QStringLiteral("the join's module cannot be loaded: ") +
                             QString::fromLocal8Bit(dlerror())};
    // A module of another build, found where ours should be: nothing of it is called but the
    // function that says its interface, which is plain C.
    void *interface = dlsym(handle, kTrackJoinInterfaceSymbol);
    if (!interface || reinterpret_cast<TrackJoinInterface *>(interface)() != kTrackJoinInterface) {
        dlclose(handle);
        return {nullptr, QStringLiteral("the join's module is of another version: ") + path};
    }
    void *entry = dlsym(handle, kMakeTrackJoinSymbol);
    if (!entry) {
        const QString why = QString::fromLocal8Bit(dlerror());
        dlclose(handle);
        return {nullptr, QStringLiteral("the join's module has no entry point: ") + why};
    }
    TrackJoinModule module{reinterpret_cast<MakeTrackJoin *>(entry), {}};
    // Looked for apart: a module without it still joins.
    module.firstTime = reinterpret_cast<FindFirstTime *>(dlsym(handle, kFindFirstTimeSymbol));
    return module;
}

} // namespace

QString trackJoinModulePath() {
    // The program's file as the kernel started it, whatever argv[0] or the current folder say.
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (program.isEmpty())
        return {};
    return QDir::cleanPath(QFileInfo(program).absolutePath() + u'/' +
                           QStringLiteral(VORL_TRACK_JOIN_FOLDER) + u'/' +
                           QStringLiteral(VORL_TRACK_JOIN_FILE));
}

const TrackJoinModule &trackJoinModule() {
    static const TrackJoinModule module = load();
    return module;
}
