'use strict';

// The data the service starts with and returns to on reset. Records are kept close to the
// service's JSON (snake_case, "dta_" dates as "yyyy-MM-dd HH:mm:ss" UTC text); the views in
// lib/views.js add what is derived (names, absolute image URLs, per-user flags).
// Image paths are relative to the service's own address: the port is only known at run time.

// Lets tests and manual runs skip the sign-in step; a reset keeps it valid.
const DEMO_TOKEN = 'tovi-demo-token';

function demoData() {
    return {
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
                hidden_projects: [],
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
                avatar: '',
                id_company: 2,
                id_issue_working: -1,
                issue_working: 0,
                timezone_offset: -300,
                is_online: 0,
                is_timer_online: 0,
                email_signature: '',
                settings_md5: '',
                dta_activity: '2024-05-05 18:00:00',
                dta_timer_activity: '2024-05-05 17:45:00',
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
                screens_quality: 'fullhd',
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
                members: [{ id_user: 2, role: 'owner' }, { id_user: 1, role: 'manager' }],
            },
        ],

        projects: [
            { id: 11, id_company: 1, name: 'Website relaunch', uid: 'web', logo: '/files/logos/11.png', position: 1, is_active: true, is_owner_watcher: true, id_channel: 501 },
            { id: 12, id_company: 1, name: 'Mobile app', uid: 'mob', logo: '/files/logos/12.png', position: 2, is_active: true, is_owner_watcher: false, id_channel: 502 },
            { id: 13, id_company: 1, name: 'Archive', uid: 'arc', logo: '', position: 3, is_active: false, is_owner_watcher: false, id_channel: 503 },
            { id: 21, id_company: 2, name: 'Brand book', uid: 'brand', logo: '', position: 1, is_active: true, is_owner_watcher: false, id_channel: 601 },
            { id: 31, id_company: 3, name: 'Data pipeline', uid: 'pipe', logo: '/files/logos/31.png', position: 1, is_active: true, is_owner_watcher: false, id_channel: 701 },
        ],

        tickets: [
            {
                id: 101, id_company: 1, id_project: 11, number: 1, name: 'Landing page layout', tag1: 'design',
                id_user: 1, id_assigned_user: 2, id_category: -1, priority_weight: 23, priority_name: 2,
                is_bug: false, status: 'in_progress', is_open: true, is_recently_resolved: false,
                description: '<p>Build the new landing page from the approved mock-up.</p>',
                dta_create: '2024-05-01 09:00:00', dta_last_event: '2024-05-06 07:30:00', dta_due_on: '2024-05-20',
                is_block_due_on: false, spent_time: 5400, spent_time_bugs: 0, estimated_time: 28800, percent_done: 25,
                unread_events: 1, is_starred: true, is_read: false, device: '', thumb: '', watchers_exclude: [],
            },
            {
                id: 102, id_company: 1, id_project: 11, number: 2, name: 'contact form sends twice', tag1: 'bug',
                id_user: 2, id_assigned_user: 1, id_category: -1, priority_weight: 24, priority_name: 3,
                is_bug: true, status: 'new', is_open: true, is_recently_resolved: false,
                description: '<p>Pressing the button quickly sends the form twice.</p>',
                dta_create: '2024-05-03 14:20:00', dta_last_event: '2024-05-05 16:00:00', dta_due_on: '',
                is_block_due_on: false, spent_time: 0, spent_time_bugs: 600, estimated_time: 3600, percent_done: 0,
                unread_events: 0, is_starred: false, is_read: true, device: 'Firefox 125 / Linux', thumb: '/files/thumbs/102.png', watchers_exclude: [],
            },
            {
                id: 103, id_company: 1, id_project: 12, number: 1, name: 'Push notifications', tag1: '',
                id_user: 1, id_assigned_user: 1, id_category: -1, priority_weight: 22, priority_name: 1,
                is_bug: false, status: 'resolved', is_open: false, is_recently_resolved: true,
                description: '',
                dta_create: '2024-04-20 10:00:00', dta_last_event: '2024-05-02 11:00:00', dta_due_on: '',
                is_block_due_on: false, spent_time: 12600, spent_time_bugs: 0, estimated_time: 14400, percent_done: 100,
                unread_events: 0, is_starred: false, is_read: true, device: '', thumb: '', watchers_exclude: [{ id_user: 2 }],
            },
            {
                id: 201, id_company: 2, id_project: 21, number: 1, name: 'Colour palette', tag1: 'design',
                id_user: 3, id_assigned_user: 1, id_category: -1, priority_weight: 23, priority_name: 2,
                is_bug: false, status: 'new', is_open: true, is_recently_resolved: false,
                description: '<p>Pick the primary and accent colours.</p>',
                dta_create: '2024-05-04 08:00:00', dta_last_event: '2024-05-04 08:00:00', dta_due_on: '',
                is_block_due_on: false, spent_time: 0, spent_time_bugs: 0, estimated_time: 0, percent_done: 0,
                unread_events: 2, is_starred: false, is_read: false, device: '', thumb: '', watchers_exclude: [],
            },
        ],

        comments: [
            {
                id: 1001, id_issue: 101, id_user: 2, type: 'simple', depth: 1,
                text: '<p>First draft is up, please have a look.</p>',
                dta_create: '2024-05-02 10:15:00', is_read: true, is_active: true, is_edited: false,
                seen_by: [1], sections: [], comment_files: [],
            },
            {
                id: 1002, id_issue: 101, id_user: 1, type: 'simple', depth: 1,
                text: '<p>Looks good. The header needs more <b>contrast</b>.</p>',
                dta_create: '2024-05-02 11:40:00', is_read: true, is_active: true, is_edited: true,
                seen_by: [2], sections: [], comment_files: [],
            },
            {
                id: 1003, id_issue: 101, id_user: 2, type: 'system', depth: 1,
                text: '<p>Status changed to In progress</p>',
                dta_create: '2024-05-06 07:30:00', is_read: false, is_active: true, is_edited: false,
                seen_by: [], sections: [], comment_files: [],
            },
            {
                id: 1004, id_issue: 102, id_user: 2, type: 'simple', depth: 1,
                text: '<p>Steps: fill in the form and double-click Send.</p>',
                dta_create: '2024-05-03 14:25:00', is_read: true, is_active: true, is_edited: false,
                seen_by: [1], sections: [], comment_files: [],
            },
        ],
    };
}

module.exports = { demoData, DEMO_TOKEN };
