'use strict';

const { sendError, sendFieldErrors } = require('../lib/http');

// Ticket categories of a project: list, create, rename, delete and bring back into use. A
// deleted category is kept (is_deleted) so that "liven-up" can restore it.
module.exports = function registerCategories(router, { store, auth }) {
    const categories = () => {
        if (!store.data.categories) store.data.categories = [];
        return store.data.categories;
    };

    const categoryJson = (c) => ({ id: c.id, id_project: c.id_project, name: c.name, cnt_use: c.cnt_use, is_auto: c.is_auto });

    // A project of one of the user's companies.
    const projectOf = (user, id) => {
        const project = store.data.projects.find((p) => p.id === id);
        return project && store.companiesOf(user).some((c) => c.id === project.id_company) ? project : null;
    };

    const mineById = (req, id) => {
        const category = categories().find((c) => c.id === id);
        return category && projectOf(req.user, category.id_project) ? category : null;
    };

    // The ids the client sends: a non-empty list of decimal texts (not numbers).
    const idList = (req, res) => {
        const ids = req.body.ids;
        if (!Array.isArray(ids) || ids.length === 0 || !ids.every((id) => typeof id === 'string' && /^\d+$/.test(id))) {
            sendFieldErrors(res, { ids: 'Ids must be a list of category ids.' });
            return null;
        }
        return ids.map(Number);
    };

    // "filters[id_project]" (required) and "filters[is_auto]" (0 or 1, optional); most used first.
    router.get('/categories', auth, (req, res) => {
        const filters = req.query.filters && typeof req.query.filters === 'object' ? req.query.filters : {};
        const idProject = /^\d+$/.test(String(filters.id_project ?? '')) ? Number(filters.id_project) : NaN;
        if (!projectOf(req.user, idProject)) {
            sendError(res, 404, 'Project not found.');
            return;
        }
        const isAuto = filters.is_auto === undefined ? undefined : Number(filters.is_auto);
        const list = categories()
            .filter((c) => c.id_project === idProject && !c.is_deleted && (isAuto === undefined || c.is_auto === isAuto))
            .sort((a, b) => b.cnt_use - a.cnt_use || a.id - b.id);
        res.json({ categories: list.map(categoryJson) });
    });

    router.post('/categories', auth, (req, res) => {
        const { id_project: idProject, name, cnt_use: cntUse = 0 } = req.body;
        if (!Number.isInteger(idProject) || !projectOf(req.user, idProject)) {
            sendError(res, 404, 'Project not found.');
            return;
        }
        if (typeof name !== 'string' || !name.trim()) {
            sendFieldErrors(res, { name: 'Name cannot be blank.' });
            return;
        }
        const trimmed = name.trim();
        if (categories().some((c) => c.id_project === idProject && !c.is_deleted && c.name === trimmed)) {
            sendFieldErrors(res, { name: `Name "${trimmed}" has already been taken.` });
            return;
        }
        const category = {
            id: store.nextId('categories'),
            id_project: idProject,
            name: trimmed,
            cnt_use: Number.isInteger(cntUse) ? cntUse : 0,
            is_auto: 0,
            is_deleted: false,
        };
        categories().push(category);
        store.commit();
        res.json({ category: categoryJson(category) });
    });

    // Before "/categories/:id": these two are not ids.
    router.put('/categories/delete', auth, (req, res) => {
        const ids = idList(req, res);
        if (!ids) return;
        const found = ids.map((id) => mineById(req, id)).filter((c) => c && !c.is_deleted);
        if (found.length === 0) {
            sendError(res, 404, 'Category not found.');
            return;
        }
        for (const c of found) c.is_deleted = true;
        store.commit();
        res.json({ success: true, deleted: found.map((c) => String(c.id)) });
    });

    router.put('/categories/liven-up', auth, (req, res) => {
        const ids = idList(req, res);
        if (!ids) return;
        const found = ids.map((id) => mineById(req, id)).filter(Boolean);
        if (found.length === 0) {
            sendError(res, 404, 'Category not found.');
            return;
        }
        for (const c of found) c.is_deleted = false;
        store.commit();
        res.json({ success: true, categories: found.map(categoryJson) });
    });

    router.put('/categories/:id(\\d+)', auth, (req, res) => {
        const category = mineById(req, Number(req.params.id));
        if (!category || category.is_deleted) {
            sendError(res, 404, 'Category not found.');
            return;
        }
        const { name, cnt_use: cntUse } = req.body;
        if (typeof name !== 'string' || !name.trim()) {
            sendFieldErrors(res, { name: 'Name cannot be blank.' });
            return;
        }
        if (cntUse !== undefined && (!Number.isInteger(cntUse) || cntUse < 0)) {
            sendFieldErrors(res, { cnt_use: 'Use count is invalid.' });
            return;
        }
        category.name = name.trim();
        if (cntUse !== undefined) category.cnt_use = cntUse;
        store.commit();
        res.json({ category: categoryJson(category) });
    });
};
