'use strict';

// The service's JSON objects, built from the stored records. Key names and value types are
// fixed by the client's parsers: changing one breaks the client.

// "dta_" dates: "yyyy-MM-dd HH:mm:ss", UTC, no zone designator.
function dta(date = new Date()) {
    return date.toISOString().slice(0, 19).replace('T', ' ');
}

// A request, or the service's own origin as text ("https://127.0.0.1:PORT").
function baseUrl(req) {
    return typeof req === 'string' ? req : `${req.protocol}://${req.get('host')}`;
}

// Stored image paths are relative to the service, whose port changes from run to run.
function absolute(req, relPath) {
    if (!relPath) return '';
    if (/^[a-z]+:\/\//i.test(relPath)) return relPath;
    return baseUrl(req) + relPath;
}

const DEFAULT_USER_SETTINGS = {
    hide_inactive_users: false,
    hide_inactive_projects: false,
    submit_key: '',
    email_signature: '',
    lang: 'en-US',
    issues_thumb: '',
    tasks_with_event_on_top: false,
    is_preview_in_notification: false,
    is_sound_on_notification: false,
    is_show_hidden_chats: false,
    mute_until_period: 0,
};

function userJson(req, store, user) {
    const company = store.data.companies.find((c) => c.id === user.id_company);
    return {
        id: user.id,
        id_company: user.id_company,
        id_issue_working: user.id_issue_working,
        timezone_offset: user.timezone_offset,
        issue_working: user.issue_working,
        is_online: user.is_online,
        is_timer_online: user.is_timer_online,
        role: company ? store.roleIn(company, user) : '',
        name: user.name,
        // null for a user who never set a picture, as the service sends it.
        avatar_url: user.avatar === null ? null : absolute(req, user.avatar),
        email: user.email,
        email_signature: user.email_signature,
        settings_md5: user.settings_md5,
        dta_activity: user.dta_activity,
        dta_timer_activity: user.dta_timer_activity,
    };
}

function userSettingsJson(user) {
    return { ...DEFAULT_USER_SETTINGS, ...user.settings };
}

function authItemsJson(store, user) {
    const company = store.data.companies.find((c) => c.id === user.id_company);
    const role = company ? store.roleIn(company, user) : '';
    return { owner: role === 'owner', coder: role === 'coder' };
}

function companyJson(company, user) {
    return {
        id: company.id,
        id_user: company.id_user,
        uid: company.uid,
        name: company.name,
        timezone: company.timezone,
        timezone_offset: company.timezone_offset,
        screens_interval: company.screens_interval,
        screens_quality: company.screens_quality,
        is_my: company.id_user === user.id,
    };
}

// The start-up object: the reply of GET /auth/init and "app_init" of the sign-in reply.
function initJson(req, store, user) {
    return {
        user: userJson(req, store, user),
        user_settings: userSettingsJson(user),
        auth_items: authItemsJson(store, user),
        user_settings_global: { client_settings: user.client_settings },
        companies: store.companiesOf(user).map((c) => companyJson(c, user)),
        hidden_projects: user.hidden_projects,
    };
}

function projectJson(req, project) {
    return {
        id: project.id,
        id_company: project.id_company,
        name: project.name,
        uid: project.uid,
        logo_url: absolute(req, project.logo),
        position: project.position,
        is_active: project.is_active,
        is_owner_watcher: project.is_owner_watcher,
        id_channel: project.id_channel,
    };
}

// Thumbnails are served as 160x120 and 320x240 pictures (see lib/images.js).
function thumbJson(req, relPath, w, h) {
    const sep = relPath.includes('?') ? '&' : '?';
    return { url: absolute(req, `${relPath}${sep}w=${w}&h=${h}`), sizes: { w, h } };
}

// Unread events of a ticket are the signed-in user's own: each member reads at their own pace.
function unreadOf(ticket, user) {
    return (ticket.unread_by && ticket.unread_by[user.id]) || 0;
}

// Ticket records keep null for what is not set (no due date, assignee or category); a ticket
// without a picture has no "thumb" keys at all.
function ticketJson(req, store, ticket) {
    const author = store.userById(ticket.id_user);
    const assignee = ticket.id_assigned_user === null ? null : store.userById(ticket.id_assigned_user);
    const category = ticket.id_category === null ? null
        : (store.data.categories || []).find((c) => c.id === ticket.id_category);
    const { thumb, watchers_exclude: watchers, unread_by: unreadBy, ...fields } = ticket;
    const json = {
        ...fields,
        author_name: author ? author.name : '',
        assignee_name: assignee ? assignee.name : '',
        category_name: category ? category.name : '',
        unread_events: unreadOf(ticket, req.user),
        watchersExclude: watchers,
    };
    if (thumb) {
        json.thumb = thumbJson(req, thumb, 160, 120);
        json.thumb_medium = thumbJson(req, thumb, 320, 240);
    }
    return json;
}

// A picture's size fitted into a box, never enlarged.
function fitInto(w, h, boxW, boxH) {
    if (!w || !h) return { w: boxW, h: boxH };
    const scale = Math.min(1, boxW / w, boxH / h);
    return { w: Math.max(1, Math.round(w * scale)), h: Math.max(1, Math.round(h * scale)) };
}

// A comment file as the client reads it. Stored records: {id, file_name, mime_type, size, kind
// ("image", "video", "audio" or "file"), width, height, duration (ms), wave_form, for an
// uploaded video poster {w, h}, and for a hostile file the address sent instead, url}. URLs are
// absolute; the file itself is served under /files/comment-files, and "?size=medium" of a video
// there is its first frame (a drawn picture when the service cannot make one); thumbnails of
// videos are drawn pictures.
function commentFileJson(req, file) {
    const fileUrl = file.url || absolute(req, `/files/comment-files/${file.id}/${encodeURIComponent(file.file_name)}`);
    const size = { w: file.width || 0, h: file.height || 0 };
    const info = { file: { url: fileUrl, sizes: size } };
    if (file.kind === 'image') {
        info.medium = { url: `${fileUrl}?size=medium`, sizes: fitInto(size.w, size.h, 640, 480) };
        info.thumb = { url: `${fileUrl}?size=thumb`, sizes: fitInto(size.w, size.h, 160, 120) };
    } else if (file.kind === 'video') {
        const poster = file.poster ? { w: file.poster.w, h: file.poster.h } : fitInto(size.w, size.h, 640, 360);
        const small = fitInto(size.w, size.h, 160, 90);
        info.medium = { url: `${fileUrl}?size=medium`, sizes: poster };
        info.thumb = { url: absolute(req, `/files/thumbs/cf-${file.id}.png?w=${small.w}&h=${small.h}`), sizes: small };
    }
    const dot = file.file_name.lastIndexOf('.');
    return {
        id: file.id,
        id_comment: file.id_comment === undefined ? null : file.id_comment,
        file_name: file.file_name,
        base_name: dot > 0 ? file.file_name.slice(0, dot) : file.file_name,
        mime_type: file.mime_type,
        size: file.size,
        is_image: file.kind === 'image',
        is_video: file.kind === 'video',
        is_audio: file.kind === 'audio',
        duration: file.duration || 0,
        audio_wave_form: file.kind === 'audio' ? (file.wave_form || []) : [],
        info,
    };
}

// Stored comment texts may point at the service's own files with "{{origin}}" (the port is only
// known at run time). "is_read" is the signed-in user's: their own comments and those they have
// seen. A comment stored without "sections" is sent without it.
function commentJson(req, store, comment) {
    const author = store.userById(comment.id_user);
    const { comment_files: files = [], seen_by: seenBy = [], ...fields } = comment;
    return {
        ...fields,
        text: String(comment.text || '').split('{{origin}}').join(baseUrl(req)),
        author_name: author ? author.name : '',
        author_avatar: author && author.avatar ? absolute(req, author.avatar) : '',
        is_read: comment.id_user === req.user.id || seenBy.includes(req.user.id),
        seen_by: seenBy,
        comment_files: files.map((f) => commentFileJson(req, f)),
    };
}

module.exports = {
    dta,
    baseUrl,
    absolute,
    userJson,
    userSettingsJson,
    authItemsJson,
    companyJson,
    initJson,
    projectJson,
    ticketJson,
    unreadOf,
    commentFileJson,
    commentJson,
};
