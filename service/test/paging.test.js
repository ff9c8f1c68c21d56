'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { pageOf } = require('../lib/paging');

const items = Array.from({ length: 45 }, (_, i) => i + 1);

describe('paging helper', () => {
    it('cuts the asked page and names it in the headers', () => {
        const cases = [
            // query, items of the page, current page, page count
            [{}, items.slice(0, 20), 1, 3],
            [{ page: '2' }, items.slice(20, 40), 2, 3],
            [{ page: '3' }, items.slice(40), 3, 3],
            [{ page: '3', 'per-page': '1000' }, [], 3, 1],
            [{ page: '9' }, [], 9, 3],
            [{ page: '0' }, items.slice(0, 20), 1, 3],
            [{ page: 'x', 'per-page': '-5' }, items.slice(0, 20), 1, 3],
            [{ 'per-page': '7' }, items.slice(0, 7), 1, 7],
        ];
        for (const [query, expected, page, pageCount] of cases) {
            const result = pageOf(items, query);
            assert.deepEqual(result.items, expected, JSON.stringify(query));
            assert.equal(result.headers['X-Pagination-Current-Page'], String(page), JSON.stringify(query));
            assert.equal(result.headers['X-Pagination-Page-Count'], String(pageCount), JSON.stringify(query));
            assert.equal(result.headers['X-Pagination-Total-Count'], '45');
        }
    });

    it('keeps a page count of 1 for an empty list and caps the page size', () => {
        const empty = pageOf([], { page: '1' });
        assert.deepEqual(empty.items, []);
        assert.equal(empty.pageCount, 1);
        const capped = pageOf(items, { 'per-page': '5000' }, { maxPerPage: 10 });
        assert.equal(capped.perPage, 10);
        assert.equal(capped.items.length, 10);
    });
});
