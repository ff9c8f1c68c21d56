'use strict';

// The service's JSON objects, built from the stored records. Key names and value types are
// fixed by the client's parsers: changing one breaks the client.

// "dta_" dates: "yyyy-MM-dd HH:mm:ss", UTC, no zone designator.
function dta(date = new Date()) {
    return date.toISOString().slice(0, 19).replace('T', ' ');
}

function baseUrl(req) {
    return `${req.protocol}://${req.get('host')}`;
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
        avatar_url: absolute(req, user.avatar),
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
    if (!relPath) return { url: '', sizes: { w: 0, h: 0 } };
    const sep = relPath.includes('?') ? '&' : '?';
    return { url: absolute(req, `${relPath}${sep}w=${w}&h=${h}`), sizes: { w, h } };
}

function ticketJson(req, store, ticket) {
    const author = store.userById(ticket.id_user);
    const assignee = store.userById(ticket.id_assigned_user);
    const { thumb, watchers_exclude: watchers, ...fields } = ticket;
    return {
        ...fields,
        author_name: author ? author.name : '',
        assignee_name: assignee ? assignee.name : '',
        category_name: '',
        thumb: thumbJson(req, thumb, 160, 120),
        thumb_medium: thumbJson(req, thumb, 320, 240),
        watchersExclude: watchers,
    };
}

function commentJson(req, store, comment) {
    const author = store.userById(comment.id_user);
    return {
        ...comment,
        author_name: author ? author.name : '',
        author_avatar: author ? absolute(req, author.avatar) : '',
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
    commentJson,
};
