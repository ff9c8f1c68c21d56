'use strict';

// The data the service starts with and returns to on reset. Records are kept close to the
// service's JSON (snake_case, "dta_" dates as "yyyy-MM-dd HH:mm:ss" UTC text); the views in
// lib/views.js add what is derived (names, absolute image URLs, per-user flags).
// Image paths are relative to the service's own address: the port is only known at run time.

// Lets tests and manual runs skip the sign-in step; a reset keeps it valid.
const DEMO_TOKEN = 'tovi-demo-token';

// The "Support desk" project of Tovi Demo: more tickets than two list pages of 20 hold, with
// the variety the list draws (tags, thumbnails, bugs, stars, assignees, tracked time, every
// priority, open and closed). None has unread events, so the unread counters stay as above.
// A number names one ticket of its company: these come after the other projects' 1 to 3 (the
// showcase's 60 stays free of them), number i + 3 for the i-th.
const SUPPORT_DESK_TICKETS = 45;
const SUPPORT_DESK_FIRST_NUMBER = 4;

function supportDeskTickets() {
    const subjects = [
        'Login page times out', 'Export to CSV drops the last row', 'Invoice totals round wrongly',
        'Dark mode contrast', 'Password reset mail is late', 'Search ignores accents',
        'Upload stalls at 99%', 'Calendar shows the wrong week', 'Printing cuts the footer',
        'Slow dashboard on Mondays', 'Avatar upload rotates photos', 'Notification badge stays on',
    ];
    const tags = ['support', 'billing', '', 'ui', 'mail', ''];
    const tickets = [];
    for (let i = 1; i <= SUPPORT_DESK_TICKETS; i++) {
        const day = String(1 + (i % 28)).padStart(2, '0');
        const lines = i % 7 === 0
            ? 'Steps:\nOpen the page\nWait a minute\nPress Save\nReload\nSee the old values'
            : `Reported by a customer (case ${1000 + i}). ${subjects[i % subjects.length]} since the last update.`;
        tickets.push({
            id: 1400 + i, id_company: 1, id_project: 14, number: SUPPORT_DESK_FIRST_NUMBER - 1 + i, name: subjects[i % subjects.length],
            tag1: tags[i % tags.length], id_user: i % 3 === 0 ? 2 : 1,
            id_assigned_user: i % 4 === 0 ? null : (i % 2 === 0 ? 2 : 1), id_category: null,
            priority_weight: 22 + (i % 8), priority_name: 1 + (i % 8),
            is_bug: i % 5 === 0, status: i % 9 === 0 ? 'resolved' : 'open', is_open: i % 9 !== 0,
            is_recently_resolved: false, description: lines,
            dta_create: `2024-04-${day} 09:00:00`, dta_last_event: `2024-04-${day} 1${i % 10}:00:00`,
            dta_due_on: null, is_block_due_on: false, spent_time: i % 3 === 0 ? 600 * i : 0, spent_time_bugs: 0,
            estimated_time: 0, percent_done: 0, unread_by: {}, is_starred: i % 6 === 0, is_read: true,
            device: '', thumb: i % 4 === 1 ? `/files/thumbs/14${String(i).padStart(2, '0')}.png` : null,
            watchers_exclude: [],
        });
    }
    return tickets;
}

// Every ticket begins with its first comment, its description, as the service writes it at
// creation; the tickets above without a discussion get theirs here (ids from 501, below those the
// service gives), read by everyone.
function withFirstComments(data) {
    const commented = new Set(data.comments.map((c) => c.id_issue));
    const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    let id = 500;
    for (const ticket of data.tickets) {
        if (commented.has(ticket.id)) continue;
        const company = data.companies.find((c) => c.id === ticket.id_company);
        const lines = (ticket.description || ticket.name).split('\n');
        data.comments.push({
            id: ++id, id_issue: ticket.id, id_user: ticket.id_user, type: 'simple', depth: 1,
            text: lines.map((line, i) => `<div data-uid="d${ticket.id}${String.fromCharCode(97 + i)}">${escape(line)}</div>`).join(''),
            dta_create: ticket.dta_create, is_active: true, is_edited: false,
            seen_by: company.members.map((m) => m.id_user).filter((user) => user !== ticket.id_user),
            sections: [], comment_files: [],
        });
    }
    return data;
}

function demoData() {
    return withFirstComments({
        users: [
            {
                id: 1,
                email: 'demo@tovi.test',
                password: 'demo-password',
                name: 'Demo User',
                avatar: '/files/avatars/1.png',
                id_company: 1,
                id_issue_working: -1,
                issue_working: 0,
                timezone_offset: 0,
                is_online: 1,
                is_timer_online: 0,
                email_signature: '',
                settings_md5: 'd41d8cd98f00b204e9800998ecf8427e',
                dta_activity: '2024-05-06 07:08:09',
                dta_timer_activity: '2024-05-06 07:00:00',
                settings: {
                    hide_inactive_users: false,
                    hide_inactive_projects: false,
                    submit_key: 'enter',
                    email_signature: '',
                    lang: 'en-US',
                    issues_thumb: 'medium',
                    tasks_with_event_on_top: true,
                    is_preview_in_notification: true,
                    is_sound_on_notification: false,
                    is_show_hidden_chats: false,
                    mute_until_period: 0,
                },
                client_settings: [],
                // Hidden from the lists until the user shows hidden projects: the archived one
                // at home and one of the company that invited the user lately.
                hidden_projects: [13, 42],
            },
            {
                id: 2,
                email: 'mira@tovi.test',
                password: null,
                name: 'Mira Kovacs',
                avatar: '/files/avatars/2.png',
                id_company: 1,
                id_issue_working: 101,
                issue_working: 1,
                timezone_offset: 60,
                is_online: 1,
                is_timer_online: 1,
                email_signature: '',
                settings_md5: '',
                dta_activity: '2024-05-06 07:30:00',
                dta_timer_activity: '2024-05-06 07:30:00',
                settings: {},
                client_settings: [],
                hidden_projects: [],
            },
            {
                id: 3,
                email: 'jonas@tovi.test',
                password: null,
                name: 'Jonas Berg',
                // Never set a picture and never signed in: both come as null.
                avatar: null,
                id_company: 2,
                id_issue_working: -1,
                issue_working: 0,
                timezone_offset: -300,
                is_online: 0,
                is_timer_online: 0,
                email_signature: '',
                settings_md5: '',
                dta_activity: null,
                dta_timer_activity: null,
                settings: {},
                client_settings: [],
                hidden_projects: [],
            },
            {
                // Signs in with a password that holds a double quote and backslashes: the
                // client must send it as JSON text, not pasted into a template.
                id: 4,
                email: 'quinn@tovi.test',
                password: 'q"uote\\back\\"slash',
                name: 'Quinn Byrne',
                avatar: '/files/avatars/4.png',
                id_company: 3,
                id_issue_working: -1,
                issue_working: 0,
                timezone_offset: 60,
                is_online: 0,
                is_timer_online: 0,
                email_signature: '',
                settings_md5: '',
                dta_activity: '2024-05-04 12:00:00',
                dta_timer_activity: '',
                settings: {},
                client_settings: [],
                hidden_projects: [31],
            },
            // Harbor & Pine: the owner and two colleagues of the demo user there.
            {
                id: 5,
                email: 'ana@tovi.test',
                password: null,
                name: 'Ana Lima',
                avatar: '/files/avatars/5.png',
                id_company: 4,
                id_issue_working: -1,
                issue_working: 0,
                timezone_offset: 540,
                is_online: 1,
                is_timer_online: 0,
                email_signature: 'Ana Lima | Harbor & Pine',
                settings_md5: '',
                dta_activity: '2024-05-06 06:55:00',
                dta_timer_activity: '2024-05-06 05:10:00',
                settings: {},
                client_settings: [],
                hidden_projects: [],
            },
            {
                id: 6,
                email: 'theo@tovi.test',
                password: null,
                name: 'Theo Nakamura',
                avatar: '/files/avatars/6.png',
                id_company: 4,
                id_issue_working: -1,
                issue_working: 0,
                timezone_offset: 540,
                is_online: 0,
                is_timer_online: 0,
                email_signature: '',
                settings_md5: '',
                dta_activity: '2024-05-05 09:30:00',
                dta_timer_activity: '2024-05-05 09:00:00',
                settings: {},
                client_settings: [],
                hidden_projects: [],
            },
            {
                id: 7,
                email: 'priya@tovi.test',
                password: null,
                name: 'Priya Raman',
                avatar: '/files/avatars/7.png',
                id_company: 4,
                id_issue_working: -1,
                issue_working: 0,
                timezone_offset: 330,
                is_online: 0,
                is_timer_online: 0,
                email_signature: '',
                settings_md5: '',
                dta_activity: '2024-04-12 10:00:00',
                dta_timer_activity: '2024-04-12 09:40:00',
                settings: {},
                client_settings: [],
                hidden_projects: [],
            },
            {
                // Belongs to two companies, neither with a project: the client must not flip
                // between them looking for one.
                id: 8,
                email: 'sam@tovi.test',
                password: 'sam-password',
                name: 'Sam Rivera',
                avatar: '',
                id_company: 5,
                id_issue_working: -1,
                issue_working: 0,
                timezone_offset: 0,
                is_online: 0,
                is_timer_online: 0,
                email_signature: '',
                settings_md5: '',
                dta_activity: '2024-05-06 08:00:00',
                dta_timer_activity: '',
                settings: {},
                client_settings: [],
                hidden_projects: [],
            },
        ],

        tokens: { [DEMO_TOKEN]: 1 },

        // members: the users of a company with their role in it; id_user is the owner.
        companies: [
            {
                id: 1,
                id_user: 1,
                uid: 'tovi-demo',
                name: 'Tovi Demo',
                timezone: 'UTC',
                timezone_offset: 0,
                screens_interval: 600,
                screens_quality: 'hd',
                members: [{ id_user: 1, role: 'owner' }, { id_user: 2, role: 'coder' }],
            },
            {
                id: 2,
                id_user: 3,
                uid: 'acme-studio',
                name: 'Acme Studio',
                timezone: 'America/New_York',
                timezone_offset: -300,
                screens_interval: 300,
                // Never chosen: the client takes its default.
                screens_quality: null,
                members: [{ id_user: 3, role: 'owner' }, { id_user: 1, role: 'coder' }],
            },
            {
                id: 3,
                id_user: 2,
                uid: 'northwind-labs',
                name: 'Northwind Labs',
                timezone: 'Europe/Berlin',
                timezone_offset: 60,
                screens_interval: 1200,
                screens_quality: 'sd',
                members: [{ id_user: 2, role: 'owner' }, { id_user: 1, role: 'manager' }, { id_user: 4, role: 'coder', is_active: false }],
            },
            {
                // Invited the demo user lately: a client that already knows the other companies
                // has no "CompanyProjects" entry for it and announces its projects. Its screenshot
                // quality comes as a number of pixels, the other form the service uses.
                id: 4,
                id_user: 6,
                uid: 'harbor-pine',
                name: 'Harbor & Pine',
                timezone: 'Asia/Tokyo',
                timezone_offset: 540,
                screens_interval: 900,
                screens_quality: 720,
                members: [
                    { id_user: 6, role: 'owner' },
                    { id_user: 5, role: 'coder' },
                    { id_user: 1, role: 'coder' },
                    { id_user: 7, role: 'coder', is_active: false },
                ],
            },
            {
                id: 5,
                id_user: 8,
                uid: 'quiet-harbor',
                name: 'Quiet Harbor',
                timezone: 'UTC',
                timezone_offset: 0,
                screens_interval: 600,
                screens_quality: 'hd',
                members: [{ id_user: 8, role: 'owner' }],
            },
            {
                id: 6,
                id_user: 8,
                uid: 'empty-lot',
                name: 'Empty Lot',
                timezone: 'UTC',
                timezone_offset: 0,
                screens_interval: 600,
                screens_quality: 'hd',
                members: [{ id_user: 8, role: 'owner' }],
            },
        ],

        // members: the project's users (is_active false once removed); without it the company's
        // members are the project's.
        projects: [
            { id: 11, id_company: 1, name: 'Website relaunch', uid: 'web', logo: '/files/logos/11.png', position: 1, is_active: true, is_owner_watcher: true, id_channel: 501, members: [{ id_user: 1 }, { id_user: 2 }] },
            { id: 12, id_company: 1, name: 'Mobile app', uid: 'mob', logo: '/files/logos/12.png', position: 2, is_active: true, is_owner_watcher: false, id_channel: 502, members: [{ id_user: 1 }] },
            { id: 14, id_company: 1, name: 'Support desk', uid: 'desk', logo: '/files/logos/14.png', position: 4, is_active: true, is_owner_watcher: false, id_channel: 504 },
            { id: 13, id_company: 1, name: 'Archive', uid: 'arc', logo: '', position: 3, is_active: false, is_owner_watcher: false, id_channel: 503, members: [{ id_user: 1 }, { id_user: 2, is_active: false }] },
            { id: 21, id_company: 2, name: 'Brand book', uid: 'brand', logo: '', position: 1, is_active: true, is_owner_watcher: false, id_channel: 601 },
            { id: 31, id_company: 3, name: 'Data pipeline', uid: 'pipe', logo: '/files/logos/31.png', position: 1, is_active: true, is_owner_watcher: false, id_channel: 701 },
            { id: 41, id_company: 4, name: 'Warehouse app', uid: 'wh', logo: '/files/logos/41.png', position: 1, is_active: true, is_owner_watcher: false, id_channel: 801, members: [{ id_user: 6 }, { id_user: 1 }, { id_user: 5 }] },
            { id: 42, id_company: 4, name: 'Fleet dashboard', uid: 'fleet', logo: '', position: 2, is_active: true, is_owner_watcher: false, id_channel: 802, members: [{ id_user: 6 }, { id_user: 5 }, { id_user: 1 }, { id_user: 7, is_active: false }] },
            { id: 43, id_company: 4, name: 'Onboarding', uid: 'onb', logo: '/files/logos/43.png', position: 3, is_active: true, is_owner_watcher: false, id_channel: 803 },
        ],

        tickets: [
            {
                id: 101, id_company: 1, id_project: 11, number: 1, name: 'Landing page layout', tag1: 'design',
                id_user: 1, id_assigned_user: 2, id_category: null, priority_weight: 23, priority_name: 2,
                is_bug: false, status: 'open', is_open: true, is_recently_resolved: false,
                description: 'Build the new landing page from the approved mock-up.',
                dta_create: '2024-05-01 09:00:00', dta_last_event: '2024-05-06 07:30:00', dta_due_on: '2024-05-20 00:00:00',
                is_block_due_on: false, spent_time: 5400, spent_time_bugs: 0, estimated_time: 28800, percent_done: 25,
                unread_by: { 1: 1 }, is_starred: true, is_read: false, device: '', thumb: null, watchers_exclude: [],
            },
            {
                id: 102, id_company: 1, id_project: 11, number: 2, name: 'contact form sends twice', tag1: 'bug',
                id_user: 2, id_assigned_user: 1, id_category: null, priority_weight: 24, priority_name: 3,
                is_bug: true, status: 'open', is_open: true, is_recently_resolved: false,
                description: 'Pressing the button quickly sends the form twice.',
                dta_create: '2024-05-03 14:20:00', dta_last_event: '2024-05-05 16:00:00', dta_due_on: null,
                is_block_due_on: false, spent_time: 0, spent_time_bugs: 600, estimated_time: 3600, percent_done: 0,
                unread_by: {}, is_starred: false, is_read: true, device: 'Firefox 125 / Linux', thumb: '/files/thumbs/102.png', watchers_exclude: [],
            },
            {
                // Nobody assigned, no category, no due date, no picture: the nulls of a ticket.
                id: 103, id_company: 1, id_project: 12, number: 3, name: 'Push notifications', tag1: '',
                id_user: 1, id_assigned_user: null, id_category: null, priority_weight: 22, priority_name: 1,
                is_bug: false, status: 'resolved', is_open: false, is_recently_resolved: true,
                description: 'Notify the phone when a ticket changes.',
                dta_create: '2024-04-20 10:00:00', dta_last_event: '2024-05-02 11:00:00', dta_due_on: null,
                is_block_due_on: false, spent_time: 12600, spent_time_bugs: 0, estimated_time: 14400, percent_done: 100,
                unread_by: {}, is_starred: false, is_read: true, device: '', thumb: null, watchers_exclude: [{ id_user: 2 }],
            },
            {
                // Every kind of discussion row (see the comments of id_issue 104); number 60 is
                // used by no other ticket of the company, so the discussion is found by number.
                id: 104, id_company: 1, id_project: 12, number: 60, name: 'Discussion showcase', tag1: '',
                id_user: 2, id_assigned_user: 1, id_category: null, priority_weight: 22, priority_name: 1,
                is_bug: false, status: 'open', is_open: true, is_recently_resolved: false,
                description: 'Every kind of comment the discussion shows.',
                dta_create: '2024-03-10 09:00:00', dta_last_event: '2024-03-15 10:00:00', dta_due_on: null,
                is_block_due_on: false, spent_time: 0, spent_time_bugs: 0, estimated_time: 0, percent_done: 0,
                unread_by: {}, is_starred: false, is_read: true, device: '', thumb: null, watchers_exclude: [],
            },
            {
                id: 201, id_company: 2, id_project: 21, number: 1, name: 'Colour palette', tag1: 'design',
                id_user: 3, id_assigned_user: 1, id_category: null, priority_weight: 23, priority_name: 2,
                is_bug: false, status: 'open', is_open: true, is_recently_resolved: false,
                description: 'Pick the primary and accent colours.',
                dta_create: '2024-05-04 08:00:00', dta_last_event: '2024-05-04 08:00:00', dta_due_on: null,
                is_block_due_on: false, spent_time: 0, spent_time_bugs: 0, estimated_time: 0, percent_done: 0,
                unread_by: { 1: 2 }, is_starred: false, is_read: false, device: '', thumb: null, watchers_exclude: [],
            },
            ...supportDeskTickets(),
        ],

        // Ticket categories per project; cnt_use counts the tickets filed under one, is_auto marks
        // those the service made on its own, is_deleted those "liven-up" can bring back.
        categories: [
            { id: 1, id_project: 11, name: 'Design', cnt_use: 4, is_auto: 0, is_deleted: false },
            { id: 2, id_project: 11, name: 'Backend', cnt_use: 2, is_auto: 0, is_deleted: false },
            { id: 3, id_project: 11, name: 'Imported', cnt_use: 1, is_auto: 1, is_deleted: false },
            { id: 4, id_project: 11, name: 'Old ideas', cnt_use: 0, is_auto: 0, is_deleted: true },
            { id: 5, id_project: 11, name: 'Copy & text', cnt_use: 3, is_auto: 0, is_deleted: false },
            { id: 6, id_project: 12, name: 'Release', cnt_use: 1, is_auto: 0, is_deleted: false },
            { id: 7, id_project: 41, name: 'Scanner', cnt_use: 2, is_auto: 0, is_deleted: false },
        ],

        // Screenshots the users uploaded; "file" is served by the service (see lib/images.js).
        draw_screens: [
            { id: 301, id_user: 1, type: 'image', file: '/files/thumbs/ds-301.png?w=1280&h=720', file_name: 'screen-301.png', size: 48211, dta_create: '2024-05-06 07:15:00' },
            { id: 302, id_user: 1, type: 'image', file: '/files/thumbs/ds-302.png?w=1280&h=720', file_name: 'screen-302.png', size: 51003, dta_create: '2024-05-05 16:40:12' },
            { id: 303, id_user: 1, type: 'video', file: '/files/thumbs/ds-303.png?w=1280&h=720', file_name: 'record-303.mp4', size: 902113, dta_create: '2024-05-05 15:00:00', hash: 'p4Lr8Wq2Zt', is_shared: false },
            { id: 304, id_user: 1, type: 'image', file: '/files/thumbs/ds-304.png?w=1280&h=720', file_name: 'screen-304.png', size: 47760, dta_create: '2024-05-04 09:05:30' },
            { id: 305, id_user: 1, type: 'image', file: '/files/thumbs/ds-305.png?w=1280&h=720', file_name: 'screen-305.png', size: 50122, dta_create: '2024-05-03 18:22:01' },
            { id: 306, id_user: 1, type: 'image', file: '/files/thumbs/ds-306.png?w=1280&h=720', file_name: 'screen-306.png', size: 49001, dta_create: '2024-05-02 11:11:11' },
            { id: 307, id_user: 1, type: 'image', file: '/files/thumbs/ds-307.png?w=1280&h=720', file_name: 'screen-307.png', size: 46321, dta_create: '2024-05-01 08:00:00' },
            { id: 311, id_user: 2, type: 'image', file: '/files/thumbs/ds-311.png?w=1280&h=720', file_name: 'screen-311.png', size: 40210, dta_create: '2024-05-06 06:00:00' },
        ],

        // Comment texts in the section form clients read: one div per section, each with the
        // "data-uid" the service gave it; pictures, videos and voice messages name their file by
        // "data-id". "sections": the uids of the starred sections. "{{origin}}" stands for the
        // service's own address. Files: {id, file_name, mime_type, size, kind, width, height,
        // duration (ms), wave_form (pairs of -level, level)}.
        comments: [
            {
                id: 1001, id_issue: 101, id_user: 2, type: 'simple', depth: 1,
                text: '<div data-uid="c1001a">First draft is up, please have a look.</div>',
                dta_create: '2024-05-02 10:15:00', is_active: true, is_edited: false,
                seen_by: [1], sections: [], comment_files: [],
            },
            {
                id: 1002, id_issue: 101, id_user: 1, type: 'simple', depth: 1,
                text: '<div data-uid="c1002a">Looks good. The header needs more <b>contrast</b>.</div>'
                    + '<div data-uid="c1002b"><br /></div>'
                    + '<div data-uid="c1002c">Like this:</div>'
                    + '<div class="bu-image-wrapper" data-uid="c1002d"><img class="bu-image" data-id="9002" '
                    + 'src="{{origin}}/files/comment-files/9002/header.png?size=medium" width="640" height="360" '
                    + 'alt="Screenshot-9002" /> </div>',
                dta_create: '2024-05-02 11:40:00', is_active: true, is_edited: true,
                seen_by: [2], sections: [],
                comment_files: [
                    { id: 9002, id_comment: 1002, file_name: 'header.png', mime_type: 'image/png', size: 48211, kind: 'image', width: 1280, height: 720, duration: 0, wave_form: [] },
                ],
            },
            {
                // A notice the service writes: plain text, no sections, no "sections" key.
                id: 1003, id_issue: 101, id_user: 2, type: 'system', depth: 1,
                text: 'Status changed to In progress',
                dta_create: '2024-05-06 07:30:00', is_active: true, is_edited: false,
                seen_by: [], comment_files: [],
            },
            {
                id: 1004, id_issue: 102, id_user: 2, type: 'simple', depth: 1,
                text: '<div data-uid="c1004a">Steps: fill in the form and double-click Send.</div>'
                    + '<div contenteditable="false" data-uid="c1004b"><hr /></div>'
                    + '<div data-uid="c1004c">Seen on <a href="https://staging.tovi.test/contact">the staging site</a>.</div>',
                dta_create: '2024-05-03 14:25:00', is_active: true, is_edited: false,
                seen_by: [1], sections: [], comment_files: [],
            },
            {
                id: 1005, id_issue: 102, id_user: 1, type: 'simple', depth: 1,
                text: '<div data-uid="s-a1">Repro video attached.</div>'
                    + '<div class="bu-video-wrapper" data-uid="s-v1"><video class="bu-video" data-id="9001" width="1280" '
                    + 'height="[720]"><source type="video/mp4" src="{{origin}}/files/comment-files/9001/double-send.mp4" />'
                    + '<a class="bu-video-fallback-link" href="{{origin}}/files/comment-files/9001/double-send.mp4">'
                    + '<img class="bu-video-fallback-img" src="{{origin}}/files/thumbs/cf-9001.png?w=640&amp;h=360" '
                    + 'width="640" height="360" alt="Poster-9001" /></a></video></div>'
                    + '<div data-uid="s-b2">Happens on Firefox only.</div>',
                dta_create: '2024-05-04 09:00:00', is_active: true, is_edited: false,
                seen_by: [2], sections: ['s-a1', 's-b2'],
                comment_files: [
                    { id: 9001, id_comment: 1005, file_name: 'double-send.mp4', mime_type: 'video/mp4', size: 1048576, kind: 'video', width: 1280, height: 720, duration: 12000, wave_form: [] },
                ],
            },
            {
                id: 1006, id_issue: 102, id_user: 2, type: 'simple', depth: 2, id_parent: 1005, uid_section: 's-b2',
                text: '<div data-uid="s-c3">Confirmed on Chrome as well.</div>'
                    + '<div data-uid="s-c4"><a href="{{origin}}/files/comment-files/9003/voice_message_1.wav" '
                    + 'class="bu-file" data-id="9003">voice_message_1.wav</a></div>',
                dta_create: '2024-05-05 16:00:00', is_active: true, is_edited: false,
                seen_by: [], sections: ['s-c3'],
                comment_files: [
                    {
                        id: 9003, id_comment: 1006, file_name: 'voice_message_1.wav', mime_type: 'audio/wav', size: 48044, kind: 'audio', width: 0, height: 0, duration: 3000,
                        wave_form: [-20, 20, -48, 48, -90, 90, -120, 120, -96, 96, -60, 60, -30, 30, -72, 72, -110, 110, -84, 84, -40, 40, -12, 12],
                    },
                ],
            },
            // The showcase discussion of ticket 104: every row kind, section uids as the service
            // gives them, content outside the sections, a rule, pictures, videos with and without
            // caption, a voice message, a file, a notice, a deleted and an edited comment.
            {
                id: 901, id_issue: 104, id_user: 2, type: 'simple', depth: 1,
                text: '<div data-uid="sc1a">Welcome to the <b>showcase</b>: see https://example.test/guide?part=1&amp;lang=en '
                    + 'and <a href="https://example.test/faq">the FAQ</a>.</div>'
                    + '<div data-uid="sc1b"><br /></div>'
                    + '<div contenteditable="false" data-uid="sc1c"><hr /></div>'
                    + '<div data-uid="sc1d">After the rule, <i>italic</i> and <span style="color:#c0392b">red</span> text.</div>',
                dta_create: '2024-03-10 09:05:00', is_active: true, is_edited: false,
                seen_by: [1], sections: ['sc1a'], comment_files: [],
            },
            {
                id: 902, id_issue: 104, id_user: 1, type: 'simple', depth: 1,
                text: 'Written before the picture:'
                    + '<div class="bu-image-wrapper" data-uid="sc2a"><img class="bu-image" data-id="9011" '
                    + 'src="{{origin}}/files/comment-files/9011/board.png?size=medium" width="640" height="400" '
                    + 'alt="Screenshot-9011" /><div class="bu-image-comment">The board, <b>before</b> the change</div></div>'
                    + '<div class="bu-image-wrapper" data-uid="sc2b"><img class="bu-image" data-id="9012" '
                    + 'src="{{origin}}/files/comment-files/9012/tall.png?size=medium" width="300" height="480" '
                    + 'alt="Screenshot-9012" /> </div>',
                dta_create: '2024-03-10 09:20:00', is_active: true, is_edited: false,
                seen_by: [2], sections: [],
                comment_files: [
                    { id: 9011, id_comment: 902, file_name: 'board.png', mime_type: 'image/png', size: 52011, kind: 'image', width: 1280, height: 800, duration: 0, wave_form: [] },
                    { id: 9012, id_comment: 902, file_name: 'tall.png', mime_type: 'image/png', size: 31002, kind: 'image', width: 600, height: 960, duration: 0, wave_form: [] },
                ],
            },
            {
                id: 903, id_issue: 104, id_user: 1, type: 'simple', depth: 1,
                text: '<div class="bu-video-wrapper" data-uid="sc3a"><video class="bu-video" data-id="9013" width="640" '
                    + 'height="[360]"><source type="video/mp4" src="{{origin}}/files/comment-files/9013/walkthrough.mp4" />'
                    + '<a class="bu-video-fallback-link" href="{{origin}}/files/comment-files/9013/walkthrough.mp4">'
                    + '<img class="bu-video-fallback-img" src="{{origin}}/files/comment-files/9013/walkthrough.mp4?size=medium" '
                    + 'width="640" height="360" alt="Poster-9013" /></a></video></div>'
                    + '<div class="bu-video-wrapper" data-uid="sc3b"><div class="bu-video-buttons-wrapper"> <video class="bu-video" '
                    + 'data-id="9014" width="640" height="[360]"><source type="video/mp4"src="{{origin}}/files/comment-files/9014/demo.mp4" />'
                    + '<a class="bu-video-fallback-link" href="{{origin}}/files/comment-files/9014/demo.mp4">  <img '
                    + 'class="bu-video-fallback-img" src="{{origin}}/files/comment-files/9014/demo.mp4?size=medium" alt="Poster-9014" '
                    + 'width="640" height="360" /></a>  </video><div class="bu-video-comment">The same with a caption</div></div></div>',
                dta_create: '2024-03-10 09:30:00', is_active: true, is_edited: true,
                seen_by: [2], sections: ['sc3b'],
                comment_files: [
                    { id: 9013, id_comment: 903, file_name: 'walkthrough.mp4', mime_type: 'video/mp4', size: 900000, kind: 'video', width: 640, height: 360, duration: 6000, wave_form: [] },
                    { id: 9014, id_comment: 903, file_name: 'demo.mp4', mime_type: 'video/mp4', size: 900000, kind: 'video', width: 640, height: 360, duration: 6000, wave_form: [] },
                ],
            },
            {
                id: 904, id_issue: 104, id_user: 2, type: 'simple', depth: 2, id_parent: 903, uid_section: 'sc3a',
                text: '<div data-uid="sc4a">A voice message and the notes:</div>'
                    + '<div data-uid="sc4b"><a href="{{origin}}/files/comment-files/9015/voice_message_2.wav" class="bu-file" '
                    + 'data-id="9015">voice_message_2.wav</a></div>'
                    + '<div data-uid="sc4c"><a href="{{origin}}/files/comment-files/9016/notes.pdf" class="bu-file" '
                    + 'data-id="9016">notes.pdf</a></div>',
                dta_create: '2024-03-11 10:00:00', is_active: true, is_edited: false,
                seen_by: [1], sections: [],
                comment_files: [
                    {
                        id: 9015, id_comment: 904, file_name: 'voice_message_2.wav', mime_type: 'audio/wav', size: 64044, kind: 'audio', width: 0, height: 0, duration: 4000,
                        wave_form: [-12, 12, -40, 40, -88, 88, -120, 120, -100, 100, -64, 64, -20, 20, -56, 56, -96, 96, -70, 70, -30, 30, -8, 8],
                    },
                    { id: 9016, id_comment: 904, file_name: 'notes.pdf', mime_type: 'application/pdf', size: 12000, kind: 'file', width: 0, height: 0, duration: 0, wave_form: [] },
                ],
            },
            {
                id: 905, id_issue: 104, id_user: 2, type: 'system', depth: 1,
                text: 'Status changed to In progress',
                dta_create: '2024-03-12 08:00:00', is_active: true, is_edited: false,
                seen_by: [], comment_files: [],
            },
            {
                id: 906, id_issue: 104, id_user: 3, type: 'simple', depth: 1,
                text: '<div data-uid="sc6a">This was taken back.</div>',
                dta_create: '2024-03-13 08:00:00', is_active: false, is_edited: true,
                seen_by: [1], sections: [], comment_files: [],
            },
            {
                // As another client writes it: paragraphs and a list, no section divs.
                id: 907, id_issue: 104, id_user: 3, type: 'simple', depth: 1,
                text: '<p>From the web client:</p><ul><li>one</li><li>two, see http://10.0.0.7:8080/</li></ul>',
                dta_create: '2024-03-15 10:00:00', is_active: true, is_edited: false,
                seen_by: [1], comment_files: [],
            },
        ],

        // Tickets opened through a share link: the hash stands for the ticket.
        ticket_shares: [{ hash: 'Qm7xT2pL9vKd', id_issue: 102 }],

        // Tracked time, one record per user, ticket and day; timers/aggregate sums them per day.
        timers: [
            { id_user: 1, id_issue: 101, date: '2024-05-01', spent_sec: 3600 },
            { id_user: 1, id_issue: 102, date: '2024-05-01', spent_sec: 600 },
            { id_user: 1, id_issue: 101, date: '2024-05-02', spent_sec: 1800 },
            { id_user: 1, id_issue: 103, date: '2024-05-04', spent_sec: 7200 },
            { id_user: 1, id_issue: 102, date: '2024-05-06', spent_sec: 900 },
            { id_user: 2, id_issue: 101, date: '2024-05-06', spent_sec: 5400 },
        ],
    });
}

module.exports = { demoData, DEMO_TOKEN };
